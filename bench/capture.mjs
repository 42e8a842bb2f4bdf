// Capture benchmark of the real build/velmora (run on a display: scripts/with-display.sh node
// bench/capture.mjs): from a press of the show-app shortcut (Super+K through XTest) to the event
// "selected-text" reaching the page, over 50 presses each, for
// - a selection read directly (the PRIMARY selection of another X client whose window carries an
//   icon, so the icon lookup is included), and
// - the fallback copy (no selection: a simulated copy through the pasteboard), and
// - a terminal with nothing selected (a window of the class XTerm), which gets no simulated copy,
//   so neither the pasteboard nor the copy's waits come into it, and
// - the same with a terminal known only by its desktop entry (its Categories hold
//   TerminalEmulator), a class on no list, so the entry's lookup comes into it.
// Goal for the direct read: p50 under the fixed 10 ms wait plus 10 ms, the accessibility
// service being asked before PRIMARY is read; for the terminal, under 25 ms. The fallback path
// waits 150 ms by design and is reported only. The icon lookup alone (build/tests/x11_icon_timer,
// the same plug-in on the same kind of window) has a p50 goal under 5 ms.
// Each press of Velmora's shortcut follows a press of the floor's own (build-bench/bench/
// press_floor, bench/floor/): the same source application read by a bare X client with the
// capture's fixed waits and nothing else, so each figure stands beside the least it can be.
// The press is timed by a long-lived presser (build/tests/x11_key_presser) just before the key
// goes to the X server, so no process start-up is counted; the arrival is the page's clock when
// the event reaches the bridge, to the millisecond. The page is not polled while a press is on
// its way: one asynchronous script waits for the event.
import { execFile } from "node:child_process";
import { access, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { launchVelmora } from "../e2e/lib/app.mjs";
import { invoke } from "../e2e/lib/page.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { press, startLineChild, stop } from "./lib/children.mjs";
import { percentile, report } from "./lib/figures.mjs";

const presses = Number(process.env.VELMORA_BENCH_PRESSES ?? 50);
const goalMs = 10 + 10;
const terminalGoalMs = 25;
const iconGoalMs = 5;
// The source application's icon: 16, 32, 48 and 128 pixel squares, as many applications offer.
const sourceIcon = "16:cc3333,32:33cc33,48:3333cc,128:cccc33";
const helperBinary = path.resolve("build/tests/x11_test_client");
const presserBinary = path.resolve("build/tests/x11_key_presser");
const iconTimerBinary = path.resolve("build/tests/x11_icon_timer");
// The floor grabs keys of its own beside Velmora's Super+K, so both run side by side.
const floorBinary = path.resolve("build-bench/bench/press_floor");
const floorKeys = { read: "j", copy: "h" };
const xdotool = (...args) => promisify(execFile)("xdotool", args).then((r) => r.stdout.trim());

// The floor's answer to a press of one of its keys: the time it had the text in hand.
async function floorPress(floor, presser, key) {
  const answers = floor.lines.length;
  const pressedAt = await press(presser, `super+${key}`);
  const line = await waitFor(() => floor.lines[answers], { what: `the floor's answer to super+${key}`, interval: 1 });
  const [word, time] = line.split(" ");
  if (word !== "captured") throw new Error(`the floor answered: ${line}`);
  return Number(time) - pressedAt;
}

// Press-to-event times for one kind of source application, and the floor's times for the same
// source, each floor press right before Velmora's.
async function measure(browser, presser, floor, floorKey, helperArgs) {
  const { child: helper } = await startLineChild(helperBinary, helperArgs, "ignore");
  try {
    const [windowId] = (await xdotool("search", "--pid", String(helper.pid))).split("\n");
    await browser.execute(() => {
      window.__benchArrivals = [];
      if (window.__benchRecording) return;
      window.__benchRecording = true;
      const bridge = window.__velmora;
      const event = bridge.event;
      bridge.event = (name, payload) => {
        if (name === "selected-text") {
          window.__benchArrivals.push(Date.now());
          window.__benchArrived?.();
        }
        return event(name, payload);
      };
    });
    const times = [];
    const floorTimes = [];
    for (let i = 0; i < presses; i++) {
      // Velmora in front ignores the shortcut: give the front back to the other application.
      await invoke(browser, "hide_window");
      await xdotool("windowactivate", "--sync", windowId);
      floorTimes.push(await floorPress(floor, presser, floorKey));
      const arrival = browser.executeAsync((n, done) => {
        const timer = setTimeout(() => done(null), 5000);
        window.__benchArrived = () => {
          if (window.__benchArrivals[n] === undefined) return;
          clearTimeout(timer);
          window.__benchArrived = undefined;
          done(window.__benchArrivals[n]);
        };
        window.__benchArrived();
      }, i);
      const pressedAt = await press(presser, "super+k");
      const arrived = await arrival;
      if (arrived === null) throw new Error(`no selected-text event after press ${i + 1}`);
      times.push(arrived - pressedAt);
    }
    return { times, floorTimes };
  } finally {
    await stop(helper);
  }
}

// The figure of one kind of source application's presses, beside the floor's.
function reportPresses({ id, label, measured, floorLabel, goal }) {
  report({
    id,
    label,
    unit: "ms",
    p50: percentile(measured.times, 50),
    p95: percentile(measured.times, 95),
    samples: `${presses} interleaved presses`,
    floor: { label: floorLabel, value: percentile(measured.floorTimes, 50) },
    goal,
  });
}

// Icon lookups of a window like the benchmark's source application, in one process.
async function iconLookup() {
  const { child: helper } = await startLineChild(helperBinary, ["--class", "IconSource", "--icon", sourceIcon], "ignore");
  try {
    const { stdout } = await promisify(execFile)(iconTimerBinary, ["IconSource", String(helper.pid), String(presses)]);
    return stdout.trim().split(" ").map(Number);
  } finally {
    await stop(helper);
  }
}

await access(floorBinary).catch(() => {
  throw new Error("build-bench/bench/press_floor is missing (bench/run.sh builds it)");
});
// A home whose applications folder holds the desktop entry of a terminal no list names. Its Exec
// names a program on PATH: GLib leaves out the entries of programs that are not installed.
const home = await mkdtemp(path.join(tmpdir(), "velmora-bench-home-"));
const dataHome = path.join(home, ".local/share");
await mkdir(path.join(dataHome, "applications"), { recursive: true });
await writeFile(
  path.join(dataHome, "applications", "benchterm.desktop"),
  "[Desktop Entry]\nType=Application\nName=Bench Terminal\nExec=true\n" +
    "Categories=System;TerminalEmulator;\nStartupWMClass=BenchTerm\n",
);
const app = await launchVelmora({ home, env: { XDG_DATA_HOME: dataHome } });
const presser = await startLineChild(presserBinary, [], "pipe");
const floor = await startLineChild(floorBinary, ["--read", floorKeys.read, "--copy", floorKeys.copy], "ignore");
try {
  await waitFor(() => app.browser.execute(() => typeof window.__velmora?.event === "function"), {
    what: "the page's bridge",
  });
  const direct = await measure(app.browser, presser, floor, floorKeys.read, [
    "--class", "BenchSource", "--primary", "selected text", "--icon", sourceIcon,
  ]);
  const fallback = await measure(app.browser, presser, floor, floorKeys.copy, [
    "--class", "BenchSource", "--copy", "copied text",
  ]);
  const terminal = await measure(app.browser, presser, floor, floorKeys.read, ["--class", "XTerm"]);
  const entryTerminal = await measure(app.browser, presser, floor, floorKeys.read, ["--class", "BenchTerm"]);
  reportPresses({
    id: "capture-direct",
    label: 'press to "selected-text", selection read directly, icon included',
    measured: direct,
    floorLabel: "raw PRIMARY read + 10 ms",
    goal: { max: goalMs, of: "p50" },
  });
  const icon = await iconLookup();
  report({
    id: "capture-icon",
    label: "source-application icon lookup alone (_NET_WM_ICON, nearest 64 px, PNG)",
    unit: "ms",
    p50: percentile(icon, 50),
    p95: percentile(icon, 95),
    samples: `${icon.length} lookups`,
    goal: { max: iconGoalMs, of: "p50" },
  });
  reportPresses({
    id: "capture-fallback",
    label: 'press to "selected-text", fallback copy',
    measured: fallback,
    floorLabel: "raw CLIPBOARD copy + 160 ms",
  });
  reportPresses({
    id: "capture-terminal",
    label: 'press to "selected-text", terminal with nothing selected',
    measured: terminal,
    floorLabel: "raw PRIMARY read + 10 ms",
    goal: { max: terminalGoalMs, of: "p50" },
  });
  reportPresses({
    id: "capture-terminal-entry",
    label: 'press to "selected-text", terminal known by its desktop entry, nothing selected',
    measured: entryTerminal,
    floorLabel: "raw PRIMARY read + 10 ms",
    goal: { max: terminalGoalMs, of: "p50" },
  });
} finally {
  presser.child.stdin.end();
  await stop(presser.child);
  await stop(floor.child);
  await app.close();
  await rm(home, { recursive: true, force: true });
}
