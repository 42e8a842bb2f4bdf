// Every colour class the page uses must have a dark form, or the dark theme shows light
// patches. A dark form is either a `dark:` class beside it in the same class list, or a rule of
// the stylesheet under `[data-theme="dark"]`. Classes that look right on both backgrounds are
// named below, with the reason.
/// <reference types="node" />
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// Read from the disk: the test runner hands stylesheet imports over empty.
const stylesheet = readFileSync(path.join(import.meta.dirname, "..", "index.css"), "utf8");

/** The page's own sources, by their path under src/ (tests and test helpers are not drawn). */
const sources: Record<string, string> = import.meta.glob(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../test/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

const palette =
  "slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose";
const colourClass = new RegExp(
  `^((?:[a-z-]+:)*)(bg|text|border(?:-[trblxy])?|ring|divide|outline|accent|fill|stroke|decoration|caret|from|via|to)-(white|black|(?:${palette})-\\d{2,3}|\\[#[0-9a-fA-F]{3,8}\\])(\\/\\d+)?$`,
);

/**
 * Same in both themes: white text on a strong fill, the strong fills themselves, focus,
 * selection and error accents, and the modal overlay.
 */
const themeNeutral = new Set([
  "text-white",
  "enabled:text-white",
  "bg-blue-600",
  "hover:bg-blue-700",
  "bg-indigo-600",
  "hover:bg-indigo-700",
  "enabled:bg-emerald-600",
  "enabled:hover:bg-emerald-700",
  "bg-white/20",
  "bg-black/35",
  "accent-blue-600",
  "border-blue-500",
  "border-blue-600",
  "border-indigo-500",
  "border-rose-400",
  "ring-indigo-500/20",
  "focus:border-blue-500",
  "focus:ring-blue-500/30",
  "focus-visible:ring-blue-500",
  "focus-visible:ring-indigo-300",
  "focus-visible:ring-indigo-400",
  "focus-visible:ring-emerald-300",
]);

/**
 * The class lists of a source: its quoted texts (also those inside a template's expressions)
 * and the fixed parts of its template literals.
 */
function literals(source: string): string[] {
  const quoted = Array.from(source.matchAll(/"([^"\n]*)"|'([^'\n]*)'/g), (match) => match[1] ?? match[2] ?? "");
  const templates = Array.from(source.matchAll(/`([^`]*)`/g), (match) => match[1]!.replace(/\$\{[^}]*\}/g, " "));
  return [...quoted, ...templates];
}

const cssEscape = (name: string) => name.replace(/[:/[\]#.%]/g, (char) => `\\${char}`);
const regexEscape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

interface Use {
  file: string;
  name: string;
  variants: string;
  utility: string;
  siblings: string[];
}

function colourUses(): Use[] {
  return Object.entries(sources).flatMap(([file, source]) =>
    literals(source).flatMap((literal) => {
      const tokens = literal.split(/\s+/).filter(Boolean);
      return tokens.flatMap((name) => {
        const match = colourClass.exec(name);
        if (!match) return [];
        return [{ file: file.replace(/^\.\.\//, ""), name, variants: match[1]!, utility: match[2]!, siblings: tokens }];
      });
    }),
  );
}

function hasDarkForm(use: Use, css: string): boolean {
  if (use.variants.split(":").includes("dark")) return true;
  const beside = `dark:${use.variants}${use.utility}-`;
  if (use.siblings.some((token) => token.startsWith(beside))) return true;
  const rule = new RegExp(`\\[data-theme="dark"\\] \\.${regexEscape(cssEscape(use.name))}(?![\\w\\\\-])`);
  return rule.test(css);
}

describe("the dark theme", () => {
  const uses = colourUses();

  it("finds the page's colour classes", () => {
    const names = new Set(uses.map((use) => use.name));
    for (const known of ["bg-white", "text-slate-500", "border-slate-200", "hover:bg-slate-100"]) expect(names).toContain(known);
  });

  it("has a dark form for every colour class in src/", () => {
    const missing = uses
      .filter((use) => !themeNeutral.has(use.name) && !hasDarkForm(use, stylesheet))
      .map((use) => `${use.name} (${use.file})`);
    expect([...new Set(missing)].sort()).toEqual([]);
  });

  it("recognises both forms of a dark override", () => {
    const use = (name: string, siblings: string[]): Use => {
      const match = colourClass.exec(name)!;
      return { file: "x.tsx", name, variants: match[1]!, utility: match[2]!, siblings };
    };
    const css = '[data-theme="dark"] .hover\\:bg-slate-100:hover { background-color: #1e293b; }';
    expect(hasDarkForm(use("hover:bg-slate-100", []), css)).toBe(true);
    expect(hasDarkForm(use("hover:bg-slate-10", []), css)).toBe(false);
    expect(hasDarkForm(use("bg-slate-100", []), css)).toBe(false);
    expect(hasDarkForm(use("bg-red-50", ["bg-red-50", "dark:bg-red-950"]), "")).toBe(true);
    expect(hasDarkForm(use("bg-red-50", ["bg-red-50", "dark:text-red-400"]), "")).toBe(false);
  });
});
