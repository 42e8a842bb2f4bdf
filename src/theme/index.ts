/**
 * The page's theme: reading the stored mode, resolving "auto" by the system colour scheme,
 * and marking the document element (`data-theme-mode`, `data-theme`, class `dark`).
 */
import { asciiLowerCase, trimUnicode } from "../text";

export type ThemeMode = "light" | "dark" | "auto";
export type ResolvedTheme = "light" | "dark";

const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

/** The stored text trimmed and lower-cased; "dark" and "auto" are themselves, anything else "light". */
export function readThemeMode(text: string | null | undefined): ThemeMode {
  const mode = asciiLowerCase(trimUnicode(text ?? ""));
  return mode === "dark" || mode === "auto" ? mode : "light";
}

function darkSchemeQuery(): MediaQueryList | undefined {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_SCHEME_QUERY) : undefined;
}

export function resolveTheme(mode: ThemeMode): ResolvedTheme {
  if (mode !== "auto") return mode;
  return darkSchemeQuery()?.matches ? "dark" : "light";
}

export function applyTheme(mode: ThemeMode): void {
  const theme = resolveTheme(mode);
  const root = document.documentElement;
  root.dataset.themeMode = mode;
  root.dataset.theme = theme;
  root.classList.toggle("dark", theme === "dark");
}

/** Calls `callback` on every change of the system colour scheme; returns the unsubscribe. */
export function watchColorScheme(callback: () => void): () => void {
  const query = darkSchemeQuery();
  if (!query) return () => {};
  const onChange = () => callback();
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
