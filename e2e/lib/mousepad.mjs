// Mousepad (Xfce's GTK 3 editor, from Debian) as the source application of large selections: it
// opens a file in a HOME of its own, selects all of it as a user does (Control+A), and so owns
// PRIMARY with the whole text, which GTK hands out in pieces (INCR) when it is large.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { xdotool } from "./client.mjs";
import { waitFor } from "./wait.mjs";

// The size in bytes of the PRIMARY selection as any X client reads it.
export async function primarySize() {
  const reader = spawn("xclip", ["-o", "-selection", "primary"], { stdio: ["ignore", "pipe", "ignore"] });
  let size = 0;
  reader.stdout.on("data", (chunk) => (size += chunk.length));
  const [code] = await once(reader, "exit");
  return code === 0 ? size : -1;
}

// Opens `text` in Mousepad and selects all of it; `stop` ends Mousepad and removes its files.
export async function mousepadWithSelection(text, { timeout = 60_000 } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-mousepad-"));
  const file = path.join(home, "large.txt");
  await writeFile(file, text);
  const child = spawn("mousepad", ["--disable-server", file], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share") },
    stdio: "ignore",
  });
  const exited = once(child, "exit");
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    await rm(home, { recursive: true, force: true });
  };
  try {
    const windowId = await waitFor(
      async () => (await xdotool("search", "--onlyvisible", "--pid", String(child.pid)).catch(() => "")).split("\n")[0],
      { what: "Mousepad's window", timeout },
    );
    const activate = () => xdotool("windowactivate", "--sync", windowId);
    const bytes = Buffer.byteLength(text);
    // The file may still be loading when the window appears: select again until all of it is.
    await waitFor(
      async () => {
        await activate();
        await xdotool("key", "ctrl+a");
        return (await primarySize()) === bytes;
      },
      { what: `Mousepad to own PRIMARY with all ${bytes} bytes`, timeout, interval: 500 },
    );
    return { pid: child.pid, windowId, activate, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
