// The native benchmarks (Google Benchmark executables in build-bench/bench/, built by
// bench/run.sh), run with JSON output and turned into figures:
// - Database::new on an existing encrypted file, which SQLCipher's key derivation dominates;
// - get_logs listing 500 of 100,000 encrypted rows, the slowest of its twelve orderings;
// - improve_text's native overhead through the dispatcher against an instant loopback provider;
// - the `ps` run that the capture's icon lookup waits for on every press (for information: with
//   the fixed 10 ms it is the least a press can take to reach the page).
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
async function runBenchmark(executable, filter, repetitions) {
  const file = path.join(benchDir, executable);
  await access(file);
  const { stdout } = await run(
    file,
    [`--benchmark_filter=${filter}`, "--benchmark_format=json", `--benchmark_repetitions=${repetitions}`],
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

async function getLogs() {
  const runs = await runBenchmark("store_bench", "GetLogs500Of100000/.*/encrypted:1", 5);
  const groups = Object.values(byName(runs)).map((group) => ({
    name: group[0].name,
    times: group.map((r) => r.ms),
  }));
  const slowest = groups.reduce((a, b) => (percentile(b.times, 50) > percentile(a.times, 50) ? b : a));
  const field = sortFields[Number(slowest.name.match(/field:(\d+)/)?.[1])];
  const order = /descending:0/.test(slowest.name) ? "ascending" : "descending";
  report({
    id: "get-logs",
    label: `get_logs, 500 of 100,000 rows (slowest ordering: ${field} ${order})`,
    unit: "ms",
    p50: percentile(slowest.times, 50),
    p95: percentile(slowest.times, 95),
    samples: `${slowest.times.length} repetitions`,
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

async function iconLookupPs() {
  const [single] = await runBenchmark("process_bench", "IconLookupPs", 1);
  report({
    id: "capture-ps",
    label: "the icon lookup's `ps -p PID -o args=`, waited for on every press",
    unit: "ms",
    p50: single.counters.p50_ms,
    p95: single.counters.p95_ms,
    samples: `${single.counters.iterations} runs`,
  });
}

let failed = false;
for (const measure of [keyDerivation, getLogs, improveTextOverhead, iconLookupPs]) {
  try {
    await measure();
  } catch (error) {
    failed = true;
    console.error(`${measure.name}: not measured: ${error.message.split("\n")[0]}`);
  }
}
process.exitCode = failed ? 1 : 0;
