// Start-up benchmarks of the real build/velmora beside the floors of its stack (bench/run.sh runs
// them on a private display), all started the same way, in interleaved rounds:
// - the bare floor: build-bench/bench/floor_window serving the small React page of
//   bench/floor/page (build-bench/floor-page) through the custom scheme;
// - the page floor: the same window serving our dist/;
// - Velmora on an existing database.
// Figures: exec to first contentful paint (goal: at most 1.05 x the page floor), index.html
// served to first paint (beside the bare floor's React page), and the idle PSS of the process
// tree 5 s after a start without automation (goal: at most 1.03 x the page floor).
import { spawn } from "node:child_process";
import { access, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { binary, launchVelmora } from "../e2e/lib/app.mjs";
import { awaitEnd, descendants, pssKb } from "../e2e/lib/proc.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { percentile, report } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// Rounds of each start. The web process's speed on a virtual machine is bimodal (a start now and
// then runs a third slower throughout, floors and Velmora alike), so a median over five rounds
// moves by as much as the first paint's goal allows; nine keep it still.
const runs = Number(process.env.VELMORA_BENCH_RUNS ?? 9);
const floorBinary = path.join(root, "build-bench/bench/floor_window");
const closed = "http://127.0.0.1:9";
// Nothing leaves the machine: proxies on a closed loopback port, loopback itself direct.
const appEnv = {
  VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase",
  http_proxy: closed,
  https_proxy: closed,
  HTTP_PROXY: closed,
  HTTPS_PROXY: closed,
  ALL_PROXY: closed,
  no_proxy: "127.0.0.1,localhost",
  NO_PROXY: "127.0.0.1,localhost",
};

const subjects = {
  bare: { executable: floorBinary, env: { VELMORA_FLOOR_PAGE: path.join(root, "build-bench/floor-page") } },
  page: { executable: floorBinary, env: { VELMORA_FLOOR_PAGE: path.join(root, "dist") } },
  velmora: { executable: binary, env: {} },
};

// Exec to first contentful paint and index.html served to first paint, in milliseconds.
async function paintTimes(subject, home) {
  const app = await launchVelmora({ home, executable: subject.executable, env: { ...appEnv, ...subject.env } });
  try {
    const page = await waitFor(
      () =>
        app.browser.execute(() => {
          const paint = performance.getEntriesByName("first-contentful-paint")[0];
          const navigation = performance.getEntriesByType("navigation")[0];
          return paint ? { origin: performance.timeOrigin, paint: paint.startTime, served: navigation?.responseEnd ?? 0 } : null;
        }),
      { what: "the first contentful paint", timeout: 30_000 },
    );
    return { exec: page.origin + page.paint - (await app.startedAt()), index: page.paint - page.served };
  } finally {
    await app.close();
  }
}

// Idle PSS of the process tree of a start without automation, as a user would run it.
async function idleMemoryMb(subject, home) {
  const app = spawn(subject.executable, [], {
    env: { ...process.env, ...appEnv, ...subject.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
    stdio: "ignore",
  });
  let pids = [app.pid];
  try {
    await delay(5_000);
    pids = [app.pid, ...(await descendants(app.pid))];
    const kb = (await Promise.all(pids.map((pid) => pssKb(pid)))).reduce((a, b) => a + b, 0);
    return kb / 1024;
  } finally {
    app.kill("SIGTERM");
    await awaitEnd(pids);
  }
}

await access(floorBinary).catch(() => {
  throw new Error("build-bench/bench/floor_window is missing (bench/run.sh builds it)");
});
const home = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
const removal = { recursive: true, force: true, maxRetries: 5, retryDelay: 100 };
try {
  await paintTimes(subjects.velmora, home); // creates the database the measured starts open
  const paint = { bare: [], page: [], velmora: [] };
  const memory = { bare: [], page: [], velmora: [] };
  for (let i = 0; i < runs; i++) {
    for (const name of Object.keys(subjects)) paint[name].push(await paintTimes(subjects[name], home));
  }
  // As many rounds as for the paint: other processes mapping the same libraries move each
  // reading's shares by several MB, and only a median over enough interleaved rounds sees past it.
  for (let i = 0; i < runs; i++) {
    for (const name of Object.keys(subjects)) memory[name].push(await idleMemoryMb(subjects[name], home));
  }
  const p50 = (samples, key) => percentile(key ? samples.map((s) => s[key]) : samples, 50);
  const p95 = (samples, key) => percentile(key ? samples.map((s) => s[key]) : samples, 95);

  report({
    id: "first-paint",
    label: "exec to first contentful paint, existing database",
    unit: "ms",
    p50: p50(paint.velmora, "exec"),
    p95: p95(paint.velmora, "exec"),
    samples: `${runs} interleaved starts`,
    floor: { label: "page floor", value: p50(paint.page, "exec"), others: [{ label: "bare", value: p50(paint.bare, "exec") }] },
    goal: { ratio: 1.05, of: "p50" },
  });
  report({
    id: "index-to-paint",
    label: "index.html served to first contentful paint",
    unit: "ms",
    p50: p50(paint.velmora, "index"),
    p95: p95(paint.velmora, "index"),
    samples: `${runs} interleaved starts`,
    floor: {
      label: "bare floor (minimal React page)",
      value: p50(paint.bare, "index"),
      others: [{ label: "page floor", value: p50(paint.page, "index") }],
    },
    goal: { ratio: 2, of: "p50" },
  });
  report({
    id: "idle-memory",
    label: "idle PSS of the process tree after 5 s",
    unit: "MB",
    value: p50(memory.velmora),
    samples: `${memory.velmora.length} interleaved starts`,
    floor: { label: "page floor", value: p50(memory.page), others: [{ label: "bare", value: p50(memory.bare) }] },
    goal: { ratio: 1.03, of: "value" },
  });
} finally {
  await rm(home, removal);
}
