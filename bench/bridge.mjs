// The page-to-native round trip of the real build/velmora: `get_setting` of theme invoked from
// the page through the script message handler and answered by window.__velmora.reply, timed in
// the page with performance.now() over 2,000 calls one after another (after 200 for warm-up).
// Run on a display (bench/run.sh does).
import { launchVelmora } from "../e2e/lib/app.mjs";
import { pageReady } from "../e2e/lib/screen.mjs";
import { percentile, report } from "./lib/figures.mjs";

const calls = Number(process.env.VELMORA_BENCH_CALLS ?? 2000);
const warmUp = 200;

const app = await launchVelmora({ env: { VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase" } });
try {
  await pageReady(app.browser);
  const times = await app.browser.executeAsync(
    (count, done) => {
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
          const start = performance.now();
          pending.set(id, (ok, value) => (ok && value === "auto" ? resolve(performance.now() - start) : reject(value)));
          window.webkit.messageHandlers.velmora.postMessage(
            JSON.stringify({ id, cmd: "get_setting", args: { key: "theme" } }),
          );
        });
      (async () => {
        const samples = [];
        for (let i = 0; i < count; i++) samples.push(await roundTrip());
        bridge.reply = pageReply;
        done(samples);
      })().catch((error) => done({ error: String(error) }));
    },
    calls + warmUp,
  );
  if (!Array.isArray(times)) throw new Error(`get_setting failed: ${times.error}`);
  const measured = times.slice(warmUp);
  report({
    id: "get-setting",
    label: "get_setting round trip, page to native and back",
    unit: "ms",
    p50: percentile(measured, 50),
    p95: percentile(measured, 95),
    samples: `${measured.length} calls`,
    goal: { max: 1, of: "p50" },
  });
} finally {
  await app.close();
}
