// The cancel and the threads of the real build/velmora while commands wait, invoked from the
// page through the script message handler like bench/bridge.mjs:
// - `cancel_current_request` round trip with 64 usage events and one AI request in flight
//   against loopback servers that accept and never answer (the events' 5 s limit is longer than
//   the measurement);
// - the same round trip posted right after 1,000 `get_logs` calls, whose messages reach the
//   native side first, and (for information) once they have;
// - the OS threads of the process with 200 requests waiting (199 events and one AI request),
//   beyond those it has with none waiting.
// The engine coarsens performance.now() to whole milliseconds, which the 20 ms goal allows.
// Run on a display (bench/run.sh does).
import { readFile } from "node:fs/promises";
import { once } from "node:events";
import { createServer } from "node:net";
import { launchVelmora } from "../e2e/lib/app.mjs";
import { closedPort } from "../e2e/lib/net.mjs";
import { pageReady } from "../e2e/lib/screen.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { percentile, report } from "./lib/figures.mjs";

const cancels = 300;
const getLogsRounds = 40;

// Accepts connections, reads what they send and never answers.
async function silentServer() {
  const sockets = new Set();
  let accepted = 0;
  const server = createServer((socket) => {
    accepted++;
    sockets.add(socket);
    socket.on("data", () => {});
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    accepted: () => accepted,
    async close() {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

async function threadCount(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^Threads:\s+(\d+)/m)[1]);
}

// Installs window.__bench: call(cmd, args) posts one message and resolves with
// { ok, value, ms }, the round trip as the page sees it.
const installBridge = () => {
  if (window.__bench) return;
  const bridge = window.__velmora;
  const pageReply = bridge.reply;
  const pending = new Map();
  let nextId = 3_000_000;
  bridge.reply = (id, ok, value) => {
    const settle = pending.get(id);
    if (!settle) return pageReply(id, ok, value);
    pending.delete(id);
    settle(ok, value);
  };
  window.__bench = {
    call(cmd, args = {}) {
      return new Promise((resolve) => {
        const id = nextId++;
        const start = performance.now();
        pending.set(id, (ok, value) => resolve({ ok, value, ms: performance.now() - start }));
        window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ id, cmd, args }));
      });
    },
  };
};

const closedProxy = `http://127.0.0.1:${await closedPort()}`;
const analytics = await silentServer();
const provider = await silentServer();
const app = await launchVelmora({
  env: {
    VELMORA_DB_ENCRYPTION_KEY: "benchmark passphrase",
    // Nothing leaves the machine: every address but the loopback ones goes to a closed port.
    http_proxy: closedProxy,
    https_proxy: closedProxy,
    HTTPS_PROXY: closedProxy,
    ALL_PROXY: closedProxy,
    no_proxy: "127.0.0.1",
  },
});
try {
  await pageReady(app.browser);
  const run = (fn, ...args) =>
    app.browser.executeAsync(
      `(${installBridge})(); const done = arguments[arguments.length - 1];
       (${fn})(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
      ...args,
    );
  const settled = await run(
    async (analyticUrl, providerUrl) => {
      const { call } = window.__bench;
      const results = [
        await call("update_setting", { key: "analytic_key", value: "benchmark" }),
        await call("update_setting", { key: "analytic_url", value: analyticUrl }),
        await call("update_setting", { key: "model_selected", value: "openai" }),
        await call("update_setting", {
          key: "openai",
          value: JSON.stringify({ api_url: providerUrl, api_key: "k", model: "m" }),
        }),
      ];
      return results.every((r) => r.ok) ? "ok" : JSON.stringify(results);
    },
    analytics.url("/track"),
    provider.url("/v1/chat/completions"),
  );
  if (settled !== "ok") throw new Error(`settings failed: ${settled}`);

  // Requests that wait: events and one AI request, posted without waiting for them.
  const startWaiting = (events) =>
    run(async (count) => {
      const { call } = window.__bench;
      for (let i = 0; i < count; i++) call("track_analytics_event", { eventName: `bench_${i}` });
      call("improve_text", { text: "waits" });
      return "ok";
    }, events);
  const waitForConnections = async (analyticsCount, providerCount) =>
    waitFor(() => analytics.accepted() >= analyticsCount && provider.accepted() >= providerCount, {
      what: `${analyticsCount} event and ${providerCount} provider connections`,
      timeout: 10_000,
    });

  // Threads: none waiting, then 200 waiting.
  await new Promise((resolve) => setTimeout(resolve, 6_000)); // start-up events have ended
  const idleThreads = await threadCount(app.pid);
  const analyticsBefore = analytics.accepted();
  await startWaiting(199);
  await waitForConnections(analyticsBefore + 199, 1);
  const waitingThreads = await threadCount(app.pid);
  report({
    id: "threads-waiting",
    label: "OS threads added by 200 waiting requests",
    unit: "threads",
    value: waitingThreads - idleThreads,
    samples: `${idleThreads} threads idle, ${waitingThreads} with 200 waiting`,
    goal: { max: 2, of: "value" },
  });
  await new Promise((resolve) => setTimeout(resolve, 6_000)); // the events' 5 s limit ends them

  // Cancel with 64 events and one AI request in flight.
  const before = analytics.accepted();
  const providerBefore = provider.accepted();
  await startWaiting(64);
  await waitForConnections(before + 64, providerBefore + 1);
  const inFlight = await run(async (count) => {
    const { call } = window.__bench;
    const times = [];
    for (let i = 0; i < count; i++) times.push((await call("cancel_current_request")).ms);
    return times;
  }, cancels);
  if (!Array.isArray(inFlight)) throw new Error(`cancel failed: ${inFlight.error}`);
  report({
    id: "cancel-in-flight",
    label: "cancel_current_request round trip, 64 events and 1 AI request waiting",
    unit: "ms",
    p50: percentile(inFlight, 50),
    p99: percentile(inFlight, 99),
    samples: `${inFlight.length} calls`,
    goal: { max: 20, of: "p99" },
  });

  // Cancel behind 1,000 get_logs calls. The first cancel after them also waits for the 1,000
  // messages ahead of it to reach the native side (reported for information); the cancels that
  // follow find the calls received and queued for the store.
  const behindQueue = await run(async (rounds) => {
    const { call } = window.__bench;
    const transport = [];
    const queued = [];
    let stillQueued = 0;
    for (let r = 0; r < rounds; r++) {
      let unanswered = 1000;
      const calls = [];
      for (let i = 0; i < 1000; i++) calls.push(call("get_logs", { limit: 50 }).then(() => unanswered--));
      transport.push((await call("cancel_current_request")).ms);
      for (let i = 0; i < 5; i++) {
        const { ms } = await call("cancel_current_request");
        queued.push(ms);
        if (unanswered > 0) stillQueued++;
      }
      await Promise.all(calls);
    }
    return { transport, queued, stillQueued };
  }, getLogsRounds);
  if (!behindQueue.queued) throw new Error(`cancel failed: ${behindQueue.error}`);
  report({
    id: "cancel-behind-get-logs",
    label: "cancel_current_request round trip posted right after 1,000 get_logs",
    unit: "ms",
    p50: percentile(behindQueue.transport, 50),
    p99: percentile(behindQueue.transport, 99),
    samples: `${behindQueue.transport.length} rounds`,
    goal: { max: 20, of: "p99" },
  });
  report({
    id: "cancel-after-get-logs",
    label: "cancel_current_request round trip once those get_logs have reached the native side",
    unit: "ms",
    p50: percentile(behindQueue.queued, 50),
    p99: percentile(behindQueue.queued, 99),
    samples: `${behindQueue.queued.length} calls, ${behindQueue.stillQueued} answered while get_logs calls still waited`,
  });
} finally {
  await app.close();
  await analytics.close();
  await provider.close();
}
