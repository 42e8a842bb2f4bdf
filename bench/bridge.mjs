// The page-to-native round trip of the real build/velmora: `get_setting` of theme invoked from
// the page through the script message handler and answered by window.__velmora.reply, over 2,000
// calls one after another (after 200 for warm-up). The engine coarsens performance.now() to whole
// milliseconds, so single calls cannot be timed: the calls are timed in batches of 20 in a row,
// and each batch gives the mean time of its calls; p50 and p95 are taken over the batches.
// Run on a display (bench/run.sh does).
import { launchVelmora } from "../e2e/lib/app.mjs";
import { pageReady } from "../e2e/lib/screen.mjs";
import { percentile, report } from "./lib/figures.mjs";

const calls = Number(process.env.VELMORA_BENCH_CALLS ?? 2000);
const warmUp = 200;
const batchSize = 20;

const app = await launchVelmora({ env: { VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase" } });
try {
  await pageReady(app.browser);
  const times = await app.browser.executeAsync(
    (count, warmUpCount, size, done) => {
      const bridge = window.__velmora;
      const pageReply = bridge.reply;
      const pending = new Map();
      let nextId = 2_000_000;
      bridge.reply = (id, ok, value) => {
        const settle = pending.get(id);
        if (!settle) return pageReply(id, ok, value);
        pending.delete(id);
        settle(ok, value);
      };
      const roundTrip = () =>
        new Promise((resolve, reject) => {
          const id = nextId++;
          pending.set(id, (ok, value) => (ok && value === "auto" ? resolve() : reject(value)));
          window.webkit.messageHandlers.velmora.postMessage(
            JSON.stringify({ id, cmd: "get_setting", args: { key: "theme" } }),
          );
        });
      (async () => {
        for (let i = 0; i < warmUpCount; i++) await roundTrip();
        const batchMeans = [];
        for (let batch = 0; batch < count / size; batch++) {
          const start = performance.now();
          for (let i = 0; i < size; i++) await roundTrip();
          batchMeans.push((performance.now() - start) / size);
        }
        bridge.reply = pageReply;
        done(batchMeans);
      })().catch((error) => done({ error: String(error) }));
    },
    calls,
    warmUp,
    batchSize,
  );
  if (!Array.isArray(times)) throw new Error(`get_setting failed: ${times.error}`);
  report({
    id: "get-setting",
    label: "get_setting round trip, page to native and back",
    unit: "ms",
    p50: percentile(times, 50),
    p95: percentile(times, 95),
    samples: `${times.length} batches of ${batchSize} calls`,
    goal: { max: 1, of: "p50" },
  });
} finally {
  await app.close();
}
