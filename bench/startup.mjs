// Start-up benchmarks of the real build/velmora (run on a display: bench/run-startup.sh):
// - cold start to the page's first contentful paint, on a fresh HOME (the database is created)
//   and on an existing database, with the store's key derivation timed on its own;
// - idle memory of the whole process tree (application, web process, network process) 5 s after
//   the start, as proportional set size.
// Goals: first paint under 400 ms beyond the key derivation; idle memory under 120 MB.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { binary, launchVelmora } from "../e2e/lib/app.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";

const runs = Number(process.env.VELMORA_BENCH_RUNS ?? 5);
const passphrase = { VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase" };
const paintGoalMs = 400;
const memoryGoalMb = 120;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (values) =>
  `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}, ${values.length} runs)`;

// Milliseconds from the process start to the page's first contentful paint.
async function timeToFirstPaint(home) {
  const app = await launchVelmora({ home, env: passphrase });
  try {
    const paintedAt = await waitFor(
      () =>
        app.browser.execute(() => {
          const paint = performance.getEntriesByName("first-contentful-paint")[0];
          return paint ? performance.timeOrigin + paint.startTime : null;
        }),
      { what: "the first contentful paint", timeout: 15_000 },
    );
    return paintedAt - (await app.startedAt());
  } finally {
    await app.close();
  }
}

// The key derivation alone: what the store's opening costs, timed by the native benchmark
// (build/bench/store_open_bench, when the store's benchmarks are built).
async function keyDerivationMs(home) {
  const tool = path.join(path.dirname(binary), "bench/key_derivation_bench");
  const child = spawn(tool, [path.join(home, ".velmora/velmora.db")], {
    env: { ...process.env, ...passphrase },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  const code = await new Promise((resolve) => child.on("close", resolve).on("error", () => resolve(-1)));
  const ms = Number(out.trim());
  return code === 0 && Number.isFinite(ms) ? ms : undefined;
}

async function processTree(root) {
  const parents = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    if (!stat) continue;
    parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
  }
  const tree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

async function pssKb(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
  const match = rollup.match(/^Pss:\s+(\d+) kB/m);
  return match ? Number(match[1]) : 0;
}

// Idle memory of a start without automation, as a user would run it.
async function idleMemoryMb() {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
  const app = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), ...passphrase },
    stdio: "ignore",
  });
  try {
    await delay(5_000);
    const pids = await processTree(app.pid);
    const kb = (await Promise.all(pids.map(pssKb))).reduce((a, b) => a + b, 0);
    return { mb: kb / 1024, processes: pids.length };
  } finally {
    app.kill("SIGTERM");
    await new Promise((resolve) => app.on("close", resolve));
    await rm(home, { recursive: true, force: true });
  }
}

const home = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
try {
  const fresh = [];
  for (let i = 0; i < runs; i++) {
    const own = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
    fresh.push(await timeToFirstPaint(own));
    await rm(own, { recursive: true, force: true });
  }
  await timeToFirstPaint(home); // creates the database the next runs open
  const existing = [];
  for (let i = 0; i < runs; i++) existing.push(await timeToFirstPaint(home));
  const kdf = await keyDerivationMs(home);

  console.log(`first paint, fresh HOME:        ${summary(fresh)}`);
  console.log(`first paint, existing database: ${summary(existing)}`);
  if (kdf === undefined) {
    console.log("key derivation:                 not measured (key_derivation_bench not built)");
  } else {
    console.log(`key derivation (opening the store): ${kdf.toFixed(0)} ms`);
    const beyond = median(existing) - kdf;
    console.log(
      `first paint beyond key derivation: ${beyond.toFixed(0)} ms (goal < ${paintGoalMs} ms) ${beyond < paintGoalMs ? "ok" : "MISSED"}`,
    );
  }

  const memory = await idleMemoryMb();
  console.log(
    `idle memory after 5 s: ${memory.mb.toFixed(1)} MB PSS over ${memory.processes} processes (goal < ${memoryGoalMb} MB) ${memory.mb < memoryGoalMb ? "ok" : "MISSED"}`,
  );
} finally {
  await rm(home, { recursive: true, force: true });
}
