// Runs every benchmark of the project and prints one table of its figures with their goals.
// bench/run.sh builds what the benchmarks need and runs this on a private display. Each
// benchmark script reports its figures through bench/lib/figures.mjs; a figure that no script
// reported shows as not measured, with the reason.
import { spawn } from "node:child_process";
import { access, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { floorText, formatNumber, goalText, ratio, tailText, verdict } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const exists = (file) => access(path.join(root, file)).then(() => true, () => false);

// The figures the table must hold, in its order, and the script that measures each.
const expected = [
  { id: "capture-direct", script: "bench/capture.mjs", label: 'press to "selected-text", selection read directly, icon included' },
  { id: "capture-icon", script: "bench/capture.mjs", label: "source-application icon lookup alone (_NET_WM_ICON, nearest 64 px, PNG)" },
  { id: "capture-fallback", script: "bench/capture.mjs", label: 'press to "selected-text", fallback copy' },
  { id: "capture-terminal", script: "bench/capture.mjs", label: 'press to "selected-text", terminal with nothing selected' },
  { id: "capture-terminal-entry", script: "bench/capture.mjs", label: 'press to "selected-text", terminal known by its desktop entry, nothing selected' },
  { id: "capture-large", script: "bench/large_text.mjs", label: "press to a 5 MiB selection shown (Mousepad, select all)" },
  { id: "answer-large", script: "bench/large_text.mjs", label: "provider's last byte to a 20 MiB answer shown" },
  { id: "get-setting", script: "bench/bridge.mjs", label: "get_setting round trip, page to native and back" },
  { id: "cancel-in-flight", script: "bench/cancel.mjs", label: "cancel_current_request round trip, 64 events and 1 AI request waiting" },
  { id: "cancel-behind-get-logs", script: "bench/cancel.mjs", label: "cancel_current_request round trip posted right after 1,000 get_logs" },
  { id: "cancel-after-get-logs", script: "bench/cancel.mjs", label: "cancel_current_request round trip once those get_logs have reached the native side" },
  { id: "threads-waiting", script: "bench/cancel.mjs", label: "OS threads added by 200 waiting requests" },
  { id: "improve-text", script: "bench/native.mjs", label: "improve_text native overhead" },
  { id: "answer-past-limit", script: "bench/native.mjs", label: "peak memory added by an endless answer, refused at 64 MiB" },
  { id: "answer-largest", script: "bench/native.mjs", label: "peak memory added by a 60 MiB answer read" },
  { id: "first-paint", script: "bench/startup.mjs", label: "exec to first contentful paint, existing database" },
  { id: "index-to-paint", script: "bench/startup.mjs", label: "index.html served to first contentful paint" },
  { id: "idle-memory", script: "bench/startup.mjs", label: "idle PSS of the process tree after 5 s" },
  { id: "get-logs", script: "bench/native.mjs", label: "get_logs, 500 of 100,000 rows" },
  { id: "page-script", script: "bench/page_size.mjs", label: "page script, gzipped" },
  { id: "key-derivation", script: "bench/native.mjs", label: "Database::new, existing encrypted file (key derivation)" },
];
// Scripts that drive the real application and need build/velmora.
const needsApp = new Set(["bench/capture.mjs", "bench/large_text.mjs", "bench/bridge.mjs", "bench/cancel.mjs", "bench/startup.mjs"]);

async function runScript(script, figuresFile) {
  const child = spawn(process.execPath, [script], {
    cwd: root,
    env: { ...process.env, VELMORA_BENCH_FIGURES: figuresFile },
    stdio: ["ignore", "inherit", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
    process.stderr.write(chunk);
  });
  const status = await new Promise((resolve) => child.on("close", resolve));
  // The reason is the script's last word on stderr, short of Node's own sign-off after a throw.
  const lines = stderr.trim().split("\n").filter((line) => line.trim() && !/^Node\.js v\d/.test(line));
  const thrown = lines.findLast((line) => /^\w*Error: /.test(line));
  return status === 0 ? undefined : thrown ?? lines.at(-1) ?? `exit status ${status}`;
}

const work = await mkdtemp(path.join(tmpdir(), "velmora-bench-"));
const figuresFile = path.join(work, "figures.jsonl");
const notMeasured = new Map();
try {
  const scripts = [...new Set(expected.map((f) => f.script))];
  for (const script of scripts) {
    let reason;
    if (!(await exists(script))) reason = `${script} is missing`;
    else if (needsApp.has(script) && !(await exists("build/velmora"))) reason = "build/velmora is missing (scripts/build.sh)";
    else {
      console.log(`== ${script}`);
      reason = await runScript(script, figuresFile);
    }
    if (reason) for (const f of expected.filter((e) => e.script === script)) notMeasured.set(f.id, reason);
  }

  const text = await readFile(figuresFile, "utf8").catch(() => "");
  const reported = new Map(text.split("\n").filter(Boolean).map((line) => [JSON.parse(line).id, JSON.parse(line)]));

  const rows = expected.map((want) => {
    const figure = reported.get(want.id);
    if (!figure) {
      return [want.label, "not measured", "", "", "", "", notMeasured.get(want.id) ?? `${want.script} reported no figure`];
    }
    const reading = figure.value !== undefined
      ? [formatNumber(figure.value, figure.unit), ""]
      : [formatNumber(figure.p50, figure.unit), tailText(figure)];
    const multiple = ratio(figure);
    return [figure.label, ...reading, floorText(figure), multiple === undefined ? "—" : multiple.toFixed(2), goalText(figure), verdict(figure)];
  });
  const header = ["figure", "p50 / value", "p95 / p99", "floor", "ratio", "goal", ""];
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => c.padEnd(widths[i])).join(" | ").trimEnd();
  console.log(`\n${line(header)}\n${widths.map((w) => "-".repeat(w)).join("-|-")}`);
  for (const row of rows) console.log(line(row));
  process.exitCode = rows.some((r) => r[6] === "MISSED" || r[1] === "not measured") ? 1 : 0;
} finally {
  await rm(work, { recursive: true, force: true });
}
