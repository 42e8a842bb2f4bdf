// The native benchmarks (Google Benchmark executables in build-bench/bench/, built by
// bench/run.sh), run with JSON output and turned into figures:
// - Database::new on an existing encrypted file, which SQLCipher's key derivation dominates;
// - get_logs listing 500 of 100,000 encrypted rows, the slowest of its twelve orderings, beside
//   the same statement on the same file through SQLCipher alone (goal: at most 1.05 x that floor);
// - improve_text's native overhead through the dispatcher against an instant loopback provider;
// - the peak memory an answer past the answer limit adds, and what the largest answer adds.
// Figures that vary give p50 and p95 over the benchmark's repetitions (each the mean of many
// calls), or over single calls where the benchmark keeps them (improve_text).
import { execFile } from "node:child_process";
import { access } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { percentile, report } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const benchDir = path.join(root, "build-bench/bench");
const run = promisify(execFile);
const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };

// The runs of the benchmarks matching `filter`: { name, ms, counters } per repetition.
// With `interleaved`, the repetitions of all matching benchmarks run in a shuffled order, so that
// a figure and its floor see the same moments of the machine.
async function runBenchmark(executable, filter, repetitions, { interleaved = false } = {}) {
  const file = path.join(benchDir, executable);
  await access(file);
  const { stdout } = await run(
    file,
    [
      `--benchmark_filter=${filter}`,
      "--benchmark_format=json",
      `--benchmark_repetitions=${repetitions}`,
      ...(interleaved ? ["--benchmark_enable_random_interleaving=true"] : []),
    ],
    { maxBuffer: 64 * 1024 * 1024 },
  );
  return JSON.parse(stdout)
    .benchmarks.filter((b) => b.run_type === "iteration")
    .map((b) => ({ name: b.run_name ?? b.name, ms: b.real_time * toMs[b.time_unit], counters: b }));
}

const byName = (runs) => Object.groupBy?.(runs, (r) => r.name) ?? runs.reduce((groups, r) => {
  (groups[r.name] ??= []).push(r);
  return groups;
}, {});

async function keyDerivation() {
  const runs = await runBenchmark("store_bench", "OpenExistingEncryptedDatabase", 10);
  const times = runs.map((r) => r.ms);
  report({
    id: "key-derivation",
    label: "Database::new, existing encrypted file (key derivation)",
    unit: "ms",
    p50: percentile(times, 50),
    p95: percentile(times, 95),
    samples: `${times.length} repetitions`,
  });
}

const sortFields = ["created_at", "ai_provider", "model", "time", "accion", "tokens"];

// The slowest ordering of the store's listing, beside the raw SQLCipher program running the same
// statement on the same file (store_bench's floor), both in one interleaved run. The ordering is
// the slowest of the two together: picked by either alone, the pick would favour the noise of
// that one and tilt the ratio.
async function getLogs() {
  const runs = await runBenchmark(
    "store_bench",
    "GetLogs500Of100000/.*/encrypted:1|GetLogsFloor500Of100000/.*",
    7,
    { interleaved: true },
  );
  const ordering = (name) => name.match(/field:\d+\/descending:\d+/)?.[0];
  const pairs = new Map();
  for (const group of Object.values(byName(runs))) {
    const side = group[0].name.startsWith("BM_GetLogsFloor") ? "floor" : "store";
    const pair = pairs.get(ordering(group[0].name)) ?? { name: group[0].name };
    pair[side] = group.map((r) => r.ms);
    pairs.set(ordering(group[0].name), pair);
  }
  const complete = [...pairs.values()].filter((p) => p.store && p.floor);
  if (complete.length === 0) throw new Error("no ordering ran both in the store and in the floor");
  const cost = (p) => percentile(p.store, 50) + percentile(p.floor, 50);
  const slowest = complete.reduce((a, b) => (cost(b) > cost(a) ? b : a));
  const field = sortFields[Number(slowest.name.match(/field:(\d+)/)?.[1])];
  const order = /descending:0/.test(slowest.name) ? "ascending" : "descending";
  report({
    id: "get-logs",
    label: `get_logs, 500 of 100,000 rows (slowest ordering: ${field} ${order})`,
    unit: "ms",
    p50: percentile(slowest.store, 50),
    p95: percentile(slowest.store, 95),
    samples: `${slowest.store.length} interleaved repetitions`,
    floor: { label: "raw SQLCipher, same statement and file", value: percentile(slowest.floor, 50) },
    goal: { ratio: 1.05, of: "p50" },
  });
}

async function improveTextOverhead() {
  const [single] = await runBenchmark("improve_text_bench", "ImproveText", 1);
  report({
    id: "improve-text",
    label: "improve_text native overhead",
    unit: "ms",
    p50: single.counters.p50_ms,
    p95: single.counters.p95_ms,
    samples: `${single.counters.iterations} calls`,
    goal: { max: 2, of: "p50" },
  });
}

// The peak memory an endless answer adds before it is refused at the answer limit (64 MiB), and,
// for information, what the largest answer read adds.
async function answerMemory() {
  const runs = await runBenchmark("answer_memory_bench", "AnswerPastTheLimit|LargestAnswerRead", 1);
  const refused = runs.find((r) => r.name.startsWith("BM_AnswerPastTheLimit"));
  const largest = runs.find((r) => r.name.startsWith("BM_LargestAnswerRead"));
  if (!refused || !largest) throw new Error("answer_memory_bench reported no figure");
  report({
    id: "answer-past-limit",
    label: `peak memory added by an endless answer, refused at 64 MiB (after ${refused.counters.call_ms.toFixed(0)} ms)`,
    unit: "MiB",
    value: refused.counters.peak_added_mib,
    samples: `mean of ${refused.counters.iterations} calls`,
    goal: { max: refused.counters.goal_mib, of: "value" },
  });
  report({
    id: "answer-largest",
    label: `peak memory added by a 60 MiB answer read (in ${largest.counters.call_ms.toFixed(0)} ms)`,
    unit: "MiB",
    value: largest.counters.peak_added_mib,
    samples: `mean of ${largest.counters.iterations} calls`,
  });
}

let failed = false;
for (const measure of [keyDerivation, getLogs, improveTextOverhead, answerMemory]) {
  try {
    await measure();
  } catch (error) {
    failed = true;
    console.error(`${measure.name}: not measured: ${error.message.split("\n")[0]}`);
  }
}
process.exitCode = failed ? 1 : 0;
