// The other application of the end-to-end tests: build/tests/x11_test_client, an X client with a
// window of a given WM_CLASS class and _NET_WM_PID that holds a PRIMARY selection, answers
// Control+C by owning CLIPBOARD, and prints "pasted:TEXT" for each Control+V it receives.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { access } from "node:fs/promises";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const clientBinary = path.join(root, "build/tests/x11_test_client");
const run = promisify(execFile);

export const xdotool = async (...args) => (await run("xdotool", args)).stdout.trim();

// The CLIPBOARD's text as any X client reads it.
export async function clipboardText() {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 5_000 });
  return stdout;
}

// Puts `text` on the CLIPBOARD through xclip, which holds it until another client takes the
// selection (and then ends); gives a function that ends it if it is still holding.
export async function holdClipboard(text) {
  const holder = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  const exited = once(holder, "exit");
  holder.stdin.end(text);
  await waitFor(async () => (await clipboardText().catch(() => null)) === text, { what: "xclip to hold the clipboard" });
  return async () => {
    if (holder.exitCode === null && holder.signalCode === null) holder.kill("SIGTERM");
    await exited;
  };
}

export const clientAvailable = () => access(clientBinary).then(() => true, () => false);

// Starts the client: `appClass` is its WM_CLASS class (the name Velmora shows), `selection` the
// PRIMARY text it holds, `clipboard` the text it puts on CLIPBOARD before the test goes on,
// `copies` the text it puts there only when a copy keystroke reaches it, `grab`
// a key (an X key symbol name such as "j") whose Super combination it holds system-wide, `icon`
// its _NET_WM_ICON as solid squares ("16:ff0000,128:00ff00").
export async function startClient({ appClass, selection, clipboard, copies, grab, icon }) {
  const args = ["--class", appClass];
  if (icon !== undefined) args.push("--icon", icon);
  if (selection !== undefined) args.push("--primary", selection);
  if ((clipboard ?? copies) !== undefined) args.push("--copy", clipboard ?? copies);
  if (grab !== undefined) args.push("--grab", grab);
  const child = spawn(clientBinary, args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  await waitFor(() => lines.includes("ready"), { what: `${appClass} (the X test client) to be ready` });
  const [windowId] = (await xdotool("search", "--pid", String(child.pid))).split("\n");

  const client = {
    pid: child.pid,
    windowId,
    lines,
    // The texts pasted into the client so far.
    pasted: () => lines.filter((l) => l.startsWith("pasted:")).map((l) => l.slice("pasted:".length)),
    // Gives the client the focus, as a click on its window would.
    activate: () => xdotool("windowactivate", "--sync", windowId),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await once(child, "exit");
      }
    },
  };
  if (clipboard !== undefined) {
    // The client's own Control+C: it takes CLIPBOARD with its text.
    await xdotool("key", "--window", windowId, "ctrl+c");
    await waitFor(() => lines.includes("copied"), { what: `${appClass} to own CLIPBOARD` });
    await waitFor(async () => (await clipboardText()) === clipboard, { what: "the clipboard text" });
  }
  return client;
}
