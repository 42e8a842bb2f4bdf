// Start-up benchmarks of the real build/velmora (bench/run.sh runs them on a private display):
// - cold start to the page's first contentful paint, on a fresh HOME (the database is created)
//   and on an existing database, with the store's key derivation timed on its own;
// - idle memory of the whole process tree (application, web process, network process) 5 s after
//   the start, as proportional set size.
// Goals: first paint under 400 ms beyond the key derivation; idle memory under 120 MB.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { binary, launchVelmora } from "../e2e/lib/app.mjs";
import { awaitEnd, descendants, pssKb } from "../e2e/lib/proc.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { percentile, report } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.env.VELMORA_BENCH_RUNS ?? 5);
const passphrase = { VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase" };
const paintGoalMs = 400;
const memoryGoalMb = 120;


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

// The key derivation alone: the store benchmark's opening of an existing encrypted database,
// which SQLCipher's key derivation dominates (build-bench/bench/store_bench, from bench/run.sh).
async function keyDerivationMs() {
  const tool = path.join(root, "build-bench/bench/store_bench");
  const child = spawn(tool, ["--benchmark_filter=OpenExistingEncryptedDatabase", "--benchmark_format=json"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  const code = await new Promise((resolve) => child.on("close", resolve).on("error", () => resolve(-1)));
  if (code !== 0) return undefined;
  const run = JSON.parse(out).benchmarks?.[0];
  if (!run) return undefined;
  const perMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit];
  return run.real_time * perMs;
}

// What a child of the application is, from its command name.
async function processRole(pid) {
  const command = (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim();
  if (command.startsWith("WebKitWebProces")) return "web";
  if (command.startsWith("WebKitNetworkPr")) return "network";
  return command;
}

// Idle memory of a start without automation, as a user would run it. Each process's share is
// given beside the total, so that a change in the figure shows where it came from.
async function idleMemoryMb() {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
  const app = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), ...passphrase },
    stdio: "ignore",
  });
  let pids = [app.pid];
  try {
    await delay(5_000);
    pids = [app.pid, ...(await descendants(app.pid))];
    const parts = await Promise.all(
      pids.map(async (pid) => ({ name: pid === app.pid ? "app" : await processRole(pid), kb: await pssKb(pid) })),
    );
    const kb = parts.reduce((sum, part) => sum + part.kb, 0);
    const breakdown = parts.map((part) => `${part.name} ${(part.kb / 1024).toFixed(0)}`).join(", ");
    return { mb: kb / 1024, breakdown };
  } finally {
    app.kill("SIGTERM");
    await awaitEnd(pids);
    await rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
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
  const kdf = await keyDerivationMs();

  report({
    id: "first-paint-fresh",
    label: "cold start to first paint, fresh HOME (the database is created)",
    unit: "ms",
    p50: percentile(fresh, 50),
    p95: percentile(fresh, 95),
    samples: `${fresh.length} starts`,
  });
  if (kdf === undefined) {
    console.error("first paint beyond key derivation: not measured (build-bench/bench/store_bench missing; use bench/run.sh)");
  } else {
    const beyond = existing.map((ms) => ms - kdf);
    report({
      id: "first-paint-existing",
      label: `cold start to first paint, existing database, beyond the key derivation (${kdf.toFixed(0)} ms)`,
      unit: "ms",
      p50: percentile(beyond, 50),
      p95: percentile(beyond, 95),
      samples: `${beyond.length} starts`,
      goal: { max: paintGoalMs, of: "p50" },
    });
  }

  const memory = await idleMemoryMb();
  report({
    id: "idle-memory",
    label: `idle memory after 5 s, PSS of the process tree (${memory.breakdown} MB)`,
    unit: "MB",
    value: memory.mb,
    goal: { max: memoryGoalMb, of: "value" },
  });
} finally {
  await rm(home, { recursive: true, force: true });
}
