// The application's top-level windows as the X server and the window manager see them.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

async function xdotool(...args) {
  try {
    const { stdout } = await run("xdotool", args);
    return stdout.trim();
  } catch (error) {
    if (error.code === 1) return ""; // search found nothing
    throw error;
  }
}

// X window ids of the process's windows titled `title`; only mapped ones when `visibleOnly`.
export async function windowsTitled(pid, title, { visibleOnly = false } = {}) {
  const args = ["search", "--all", "--pid", String(pid), "--name", `^${title}$`];
  if (visibleOnly) args.splice(1, 0, "--onlyvisible");
  const out = await xdotool(...args);
  return out === "" ? [] : out.split("\n");
}

// Asks the window manager to close the window, as the title bar's close button does.
export async function requestClose(windowId) {
  await xdotool("windowactivate", "--sync", windowId);
  // A real key press (XTest), so that the manager's own Alt+F4 binding sends the close request.
  await xdotool("key", "alt+F4");
}

// The window's _NET_WM_STATE atoms as the window manager keeps them ("_NET_WM_STATE_SKIP_TASKBAR").
export async function windowStates(windowId) {
  const { stdout } = await run("xprop", ["-id", windowId, "_NET_WM_STATE"]);
  return stdout.includes("=") ? stdout.split("=")[1].split(",").map((atom) => atom.trim()) : [];
}

// The window that holds the input focus as the window manager announces it (_NET_ACTIVE_WINDOW).
export const activeWindow = () => xdotool("getactivewindow");

// Closes the process's visible window titled `title` as the user does, until it is unmapped. A
// close request that reaches the window manager before the window holds the focus is lost; the
// user would press again, and so does this, once a second.
export async function closeUntilHidden(pid, title, { timeout = 15_000 } = {}) {
  await waitFor(
    async () => {
      const [id] = await windowsTitled(pid, title, { visibleOnly: true });
      if (id === undefined) return true;
      await requestClose(id);
      return false;
    },
    { what: `the window ${title} to be hidden`, timeout, interval: 1_000 },
  );
}

// Iconifies the window, as its title bar's minimize button does, and waits until it is unmapped.
export async function minimize(windowId) {
  await xdotool("windowminimize", "--sync", windowId);
}
