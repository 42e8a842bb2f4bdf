// Capture benchmark of the real build/velmora (run on a display: scripts/with-display.sh node
// bench/capture.mjs): from a press of the show-app shortcut (an XTest Super+K) to the event
// "selected-text" reaching the page, over 50 presses each, for
// - a selection read directly (the PRIMARY selection of another X client), and
// - the fallback copy (no selection: a simulated copy through the pasteboard).
// Goal for the direct read: p50 at most the fixed 10 ms wait plus 15 ms. The fallback path waits
// 150 ms by design and is reported only. The time includes starting xdotool for each press.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { launchVelmora } from "../e2e/lib/app.mjs";
import { invoke } from "../e2e/lib/page.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { percentile, report } from "./lib/figures.mjs";

const presses = Number(process.env.VELMORA_BENCH_PRESSES ?? 50);
// The bound is inclusive ("at most"); the table checks "under", so one more millisecond.
const goalMs = 10 + 15 + 1;
const helperBinary = path.resolve("build/tests/x11_test_client");
const xdotool = (...args) => promisify(execFile)("xdotool", args).then((r) => r.stdout.trim());

async function startHelper(args) {
  const child = spawn(helperBinary, args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  await waitFor(() => lines.includes("ready"), { what: "the helper client" });
  return child;
}

// Press-to-event times for one kind of source application.
async function measure(browser, helperArgs) {
  const helper = await startHelper(helperArgs);
  try {
    const [windowId] = (await xdotool("search", "--pid", String(helper.pid))).split("\n");
    await browser.execute(() => {
      window.__benchArrivals = [];
      if (window.__benchRecording) return;
      window.__benchRecording = true;
      const bridge = window.__velmora;
      const event = bridge.event;
      bridge.event = (name, payload) => {
        if (name === "selected-text") window.__benchArrivals.push(Date.now());
        return event(name, payload);
      };
    });
    const times = [];
    for (let i = 0; i < presses; i++) {
      // Velmora in front ignores the shortcut: give the front back to the other application.
      await invoke(browser, "hide_window");
      await xdotool("windowactivate", "--sync", windowId);
      const pressedAt = Date.now();
      await xdotool("key", "super+k");
      const arrived = await waitFor(
        () => browser.execute((n) => window.__benchArrivals[n], i),
        { what: `the selected-text event of press ${i + 1}`, interval: 1 },
      );
      times.push(arrived - pressedAt);
    }
    return times;
  } finally {
    helper.kill("SIGTERM");
    await once(helper, "exit");
  }
}

const app = await launchVelmora();
try {
  await waitFor(() => app.browser.execute(() => typeof window.__velmora?.event === "function"), {
    what: "the page's bridge",
  });
  const direct = await measure(app.browser, ["--class", "BenchSource", "--primary", "selected text"]);
  const fallback = await measure(app.browser, ["--class", "BenchSource", "--copy", "copied text"]);
  report({
    id: "capture-direct",
    label: 'press to "selected-text", selection read directly',
    unit: "ms",
    p50: percentile(direct, 50),
    p95: percentile(direct, 95),
    samples: `${presses} presses`,
    goal: { max: goalMs, of: "p50" },
  });
  report({
    id: "capture-fallback",
    label: 'press to "selected-text", fallback copy',
    unit: "ms",
    p50: percentile(fallback, 50),
    p95: percentile(fallback, 95),
    samples: `${presses} presses`,
  });
} finally {
  await app.close();
}
