// The native benchmarks (Google Benchmark executables in build-bench/bench/, built by
// bench/run.sh), run with JSON output and turned into figures:
// - Database::new on an existing encrypted file, which SQLCipher's key derivation dominates;
// - get_logs listing 500 of 100,000 encrypted rows, the slowest of its twelve orderings, beside
//   the same statement on the same file through SQLCipher alone (goal: at most 1.05 x that floor);
// - improve_text's native overhead through the dispatcher against an instant loopback provider.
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
// statement on the same file (store_bench's floor), both in one interleaved run.
async function getLogs() {
  const runs = await runBenchmark(
    "store_bench",
    "GetLogs500Of100000/.*/encrypted:1|GetLogsFloor500Of100000/.*",
    5,
    { interleaved: true },
  );
  const groups = Object.values(byName(runs)).map((group) => ({
    name: group[0].name,
    times: group.map((r) => r.ms),
  }));
  const ordering = (name) => name.match(/field:\d+\/descending:\d+/)?.[0];
  const store = groups.filter((g) => g.name.startsWith("BM_GetLogs500Of100000/"));
  const slowest = store.reduce((a, b) => (percentile(b.times, 50) > percentile(a.times, 50) ? b : a));
  const floor = groups.find((g) => g.name.startsWith("BM_GetLogsFloor") && ordering(g.name) === ordering(slowest.name));
  if (!floor) throw new Error(`no floor run for ${slowest.name}`);
  const field = sortFields[Number(slowest.name.match(/field:(\d+)/)?.[1])];
  const order = /descending:0/.test(slowest.name) ? "ascending" : "descending";
  report({
    id: "get-logs",
    label: `get_logs, 500 of 100,000 rows (slowest ordering: ${field} ${order})`,
    unit: "ms",
    p50: percentile(slowest.times, 50),
    p95: percentile(slowest.times, 95),
    samples: `${slowest.times.length} interleaved repetitions`,
    floor: { label: "raw SQLCipher, same statement and file", value: percentile(floor.times, 50) },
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

let failed = false;
for (const measure of [keyDerivation, getLogs, improveTextOverhead]) {
  try {
    await measure();
  } catch (error) {
    failed = true;
    console.error(`${measure.name}: not measured: ${error.message.split("\n")[0]}`);
  }
}
process.exitCode = failed ? 1 : 0;
