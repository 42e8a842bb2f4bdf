#!/usr/bin/env node
// Fails when a source includes a header of a group its target does not link. The modules of
// native/src share one directory, so the include path cannot keep the groups apart: a quoted
// include finds every header beside it. This reads the targets CMake configured (their sources,
// include paths and the targets they depend on, through CMake's file API) and every quoted
// include of the project's sources, and checks each against the target that compiles it.
// A header belongs to the target that lists it, or else to the one that compiles the source of
// the same name beside it; every header of native/src must belong to one.
//   scripts/check-groups.mjs [BUILD_DIR]               (default build; configured by CMake)
//   scripts/check-groups.mjs --self-test [BUILD_DIR]   shows that wrong includes are caught
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const args = process.argv.slice(2);
const selfTest = args[0] === "--self-test";
const buildDir = path.resolve(root, (selfTest ? args[1] : args[0]) ?? "build");
const ours = [path.join(root, "native"), path.join(root, "bench")].map((dir) => dir + path.sep);
const thirdParty = path.join(root, "native", "third_party") + path.sep;
const modules = path.join(root, "native", "src") + path.sep;
const isOurs = (file) => ours.some((dir) => file.startsWith(dir)) && !file.startsWith(thirdParty);
const isHeader = (file) => /\.(h|hpp|inc)$/.test(file);

// The codemodel of CMake's file API. The query is this script's own: CMake answers it at every
// configuration once it is there, so the first check of a build directory configures it again.
function codemodel() {
  const api = path.join(buildDir, ".cmake", "api", "v1");
  const query = path.join(api, "query", "client-velmora-groups", "codemodel-v2");
  const replies = path.join(api, "reply");
  const readReply = (name) => JSON.parse(readFileSync(path.join(replies, name), "utf8"));
  const answer = () => {
    const index =
      existsSync(replies) &&
      readdirSync(replies)
        .filter((name) => name.startsWith("index-"))
        .sort()
        .at(-1);
    return index && readReply(index).reply["client-velmora-groups"]?.["codemodel-v2"]?.jsonFile;
  };
  if (!answer()) {
    mkdirSync(path.dirname(query), { recursive: true });
    writeFileSync(query, "");
    execFileSync("cmake", [buildDir], { stdio: ["ignore", "ignore", "inherit"] });
  }
  const file = answer();
  if (!file) throw new Error(`CMake wrote no codemodel into ${replies}`);
  const model = readReply(file);
  return { sourceDir: model.paths.source, targets: model.configurations[0].targets.map((t) => readReply(t.jsonFile)) };
}

// Each target: its sources, its include path and every target it depends on (CMake lists the
// targets a static library's link libraries bring in as well).
function loadTargets() {
  const { sourceDir, targets } = codemodel();
  const names = new Map(targets.map((t) => [t.id, t.name]));
  return new Map(
    targets.map((t) => [
      t.name,
      {
        sources: (t.sources ?? []).map((s) => path.resolve(sourceDir, s.path)),
        includeDirs: [...new Set((t.compileGroups ?? []).flatMap((g) => (g.includes ?? []).map((i) => i.path)))],
        uses: new Set((t.dependencies ?? []).map((d) => names.get(d.id))),
      },
    ]),
  );
}

const stem = (file) => file.replace(/\.[^./]+$/, "");
const append = (map, key, value) => map.set(key, [...(map.get(key) ?? []), value]);

// The targets each header belongs to: those that list it, else those that compile its sibling
// source (a module's source may be compiled by more than one target).
function headerOwners(targets) {
  const listed = new Map();
  const compiled = new Map();
  for (const [name, target] of targets) {
    for (const file of target.sources) {
      if (isHeader(file)) append(listed, file, name);
      else append(compiled, stem(file), name);
    }
  }
  return (header) => listed.get(header) ?? compiled.get(stem(header)) ?? [];
}

const quotedIncludes = (text) => [...text.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)].map((m) => m[1]);

// Where the compiler finds `#include "name"` written in `from`: beside it, else on the path.
function resolveInclude(name, from, includeDirs) {
  for (const dir of [path.dirname(from), ...includeDirs]) {
    const file = path.resolve(dir, name);
    if (existsSync(file)) return file;
  }
  return undefined;
}

// Every include of a header whose group the including target neither is nor depends on. A
// target's files are its sources, the headers beside them that it owns, and the headers of no
// group (test helpers) they reach; another group's header is checked where that group is built.
function violations(targets, includesOf) {
  const ownersOf = headerOwners(targets);
  const found = [];
  for (const [name, target] of targets) {
    const sources = target.sources.filter(isOurs);
    const headers = sources
      .flatMap((file) => [".h", ".hpp"].map((extension) => stem(file) + extension))
      .filter((header) => existsSync(header) && ownersOf(header).includes(name));
    const seen = new Set([...sources, ...headers]);
    const pending = [...seen];
    while (pending.length) {
      const file = pending.pop();
      for (const include of includesOf(file)) {
        const header = resolveInclude(include, file, target.includeDirs);
        if (!header || !isOurs(header)) continue;
        const owners = ownersOf(header);
        const allowed = owners.some((owner) => owner === name || target.uses.has(owner));
        if (owners.length === 0 && !header.startsWith(modules)) {
          if (!seen.has(header)) (pending.push(header), seen.add(header));
        } else if (!allowed) {
          found.push({ target: name, file, header, owners });
        }
      }
    }
  }
  return found;
}

const relative = (file) => path.relative(root, file);
function describe({ target, file, header, owners }) {
  return owners.length
    ? `${relative(file)} (${target}) includes ${relative(header)} of ${owners.join(" or ")}, which ${target} does not link`
    : `${relative(file)} (${target}) includes ${relative(header)}, which belongs to no target`;
}

const readIncludes = (file) => quotedIncludes(readFileSync(file, "utf8"));
const targets = loadTargets();

if (selfTest) {
  // Each case adds one include to one real source and says whether the check must refuse it.
  const cases = [
    { file: "native/src/support/text.cpp", include: "db.h", refused: true },
    { file: "native/src/db.cpp", include: "window.h", refused: true },
    { file: "native/src/ai.h", include: "lib/command_table.h", refused: true },
    { file: "native/tests/support_text_test.cpp", include: "config.h", refused: true },
    // A test helper's own includes count for the test that includes it.
    { file: "native/tests/support_text_test.cpp", include: "store_test_env.h", refused: true },
    { file: "native/src/ai.cpp", include: "db.h", refused: false },
    { file: "native/src/lib/command_table.cpp", include: "window.h", refused: false },
  ];
  const key = (v) => `${v.target} ${v.file} ${v.header}`;
  const before = new Set(violations(targets, readIncludes).map(key));
  let failed = 0;
  for (const { file, include, refused } of cases) {
    const changed = path.join(root, file);
    const withInclude = (f) => (f === changed ? [...readIncludes(f), include] : readIncludes(f));
    const caught = violations(targets, withInclude).some((v) => !before.has(key(v)));
    if (caught !== refused) {
      failed++;
      console.error(`check-groups self-test: ${file} including "${include}" was ${caught ? "refused" : "let through"}`);
    }
  }
  console.log(`check-groups self-test: ${cases.length} cases, ${failed} wrong`);
  process.exit(failed ? 1 : 0);
}

const found = violations(targets, readIncludes);
for (const violation of found) console.error(`check-groups: ${describe(violation)}`);
console.log(`check-groups: ${targets.size} targets, ${found.length} includes across groups they do not link`);
process.exit(found.length ? 1 : 0);
