#!/usr/bin/env node
// Fails when a native source discards a [[nodiscard]] result (a status or an expected value).
// g++ 12 does not diagnose a discarded result of a virtual call, and the shell's interfaces are
// all virtual, so every source of our own targets is also parsed by clang, which does.
// A result dropped on purpose goes through drop_result(value, "why") (native/base), so it
// also fails on a bare (void) cast of a call, which gives no reason.
//   scripts/check-discards.mjs [BUILD_DIR]   (default build; needs its compile_commands.json)
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const buildDir = path.resolve(root, process.argv[2] ?? "build");
const clang = process.env.CLANGXX ?? "clang++-16";
const ours = [path.join(root, "native") + path.sep, path.join(root, "bench") + path.sep];
const thirdParty = path.join(root, "native", "third_party") + path.sep;

// A cast of a name alone (an unused parameter) drops no result; one followed by a call does.
const bareCast = /\(void\)[^;]*\(/;
function bareCasts() {
  const found = [];
  for (const dir of ours) {
    for (const name of readdirSync(dir, { recursive: true })) {
      const file = path.join(dir, name);
      if (file.startsWith(thirdParty) || !/\.(cc|cpp|h|hpp)$/.test(file)) continue;
      readFileSync(file, "utf8")
        .split("\n")
        .forEach((line, index) => {
          if (bareCast.test(line.replace(/\/\/.*$/, ""))) {
            found.push(`${path.relative(root, file)}:${index + 1}: ${line.trim()}`);
          }
        });
    }
  }
  return found;
}
const casts = bareCasts();
for (const cast of casts) console.error(`${cast}\n  a dropped result says why: drop_result(value, "why")`);

const entries = JSON.parse(readFileSync(path.join(buildDir, "compile_commands.json"), "utf8"))
  .filter((e) => ours.some((dir) => e.file.startsWith(dir)) && !e.file.startsWith(thirdParty))
  .filter((e) => /\.(cc|cpp)$/.test(e.file));

// The compile command for clang without its output and without warning options: only the
// discarded results are reported here, the build itself reports the rest.
function commandOf(entry) {
  const command = entry.command
    .replace(/^\S+/, clang)
    .replace(/\s-o\s+\S+/, "")
    .replace(/\s-c\s+\S+/, "")
    .replace(/\s-W\S+/g, "")
    // libstdc++ 12 offers std::expected only when __cpp_concepts says 202002; clang before 19
    // says 201907 although it implements what <expected> needs.
    .replace(/\s-std=c\+\+23\b/, " -std=c++2b -D__cpp_concepts=202002L");
  return `${command} -Wno-everything -Werror=unused-result -fsyntax-only '${entry.file}'`;
}

function check(entry) {
  return new Promise((resolve) => {
    const child = spawn("sh", ["-c", commandOf(entry)], { cwd: entry.directory });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", (error) => resolve({ ok: false, output: `${clang}: ${error.message}\n` }));
    child.on("close", (code) => resolve({ ok: code === 0, output }));
  });
}

let failed = 0;
let next = 0;
async function worker() {
  while (next < entries.length) {
    const entry = entries[next++];
    const result = await check(entry);
    if (!result.ok) {
      failed++;
      process.stderr.write(result.output);
    }
  }
}
const jobs = Math.min(Number(process.env.VELMORA_JOBS) || availableParallelism(), 4);
await Promise.all(Array.from({ length: jobs }, worker));
if (entries.length === 0) {
  console.error(`check-discards: no sources of ours in ${buildDir}/compile_commands.json`);
  process.exit(1);
}
console.log(
  `check-discards: ${entries.length} sources, ${failed} with a discarded result, ${casts.length} bare (void) casts`,
);
process.exit(failed || casts.length ? 1 : 0);
