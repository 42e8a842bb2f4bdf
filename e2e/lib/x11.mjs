// The application's top-level windows as the X server and the window manager see them.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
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

// An XEmbed system tray (trayer), as the panels without a status notifier host offer: it owns
// the screen's _NET_SYSTEM_TRAY selection and docks the icons that ask it to. `stop` ends it.
export async function startXembedTray() {
  const tray = spawn("trayer", ["--edge", "top", "--align", "left", "--widthtype", "request"], {
    stdio: "ignore",
  });
  const exited = once(tray, "exit");
  await waitFor(async () => (await xdotool("search", "--class", "trayer")) !== "", {
    what: "the XEmbed tray to start",
  });
  return {
    async stop() {
      if (tray.exitCode === null && tray.signalCode === null) tray.kill("SIGTERM");
      await exited;
    },
  };
}

// A status notifier host (gtk-sni-tray-standalone) with a watcher of its own, as a panel offers:
// a bar along the top of the screen with the items from the left. `click(button)` presses on its
// first item, `stop` ends it.
export async function startStatusNotifierHost() {
  const size = 30;
  const host = spawn("gtk-sni-tray-standalone", ["--watcher", "--top", "--beginning", "--size", String(size)], {
    stdio: "ignore",
  });
  const exited = once(host, "exit");
  const bar = await waitFor(async () => (await xdotool("search", "--onlyvisible", "--pid", String(host.pid))).split("\n")[0], {
    what: "the status notifier host's bar",
  });
  return {
    pid: host.pid,
    async click(button) {
      await xdotool("mousemove", "--window", bar, String(size / 2), String(size / 2));
      await xdotool("click", String(button));
    },
    async stop() {
      if (host.exitCode === null && host.signalCode === null) host.kill("SIGTERM");
      await exited;
    },
  };
}

// An XSETTINGS manager (xsettingsd), as every desktop runs one, serving the desktop's text scale
// as Xft/DPI (96 dots per inch times the scale, in 1/1024ths). `setTextScale` serves another, as
// the desktop's settings do when the user changes it; `stop` ends it.
export async function startXsettings({ textScale }) {
  const dir = await mkdtemp(path.join(tmpdir(), "velmora-e2e-xsettings-"));
  const config = path.join(dir, "xsettingsd.conf");
  const write = (scale) => writeFile(config, `Xft/DPI ${Math.round(96 * 1024 * scale)}\n`);
  await write(textScale);
  const daemon = spawn("xsettingsd", ["--config", config], { stdio: ["ignore", "ignore", "pipe"] });
  const exited = once(daemon, "exit");
  let log = "";
  daemon.stderr.on("data", (chunk) => (log += chunk));
  const loads = () => log.split("Loaded ").length - 1;
  await waitFor(() => log.includes("Took ownership of selection"), { what: "xsettingsd to serve the settings" });
  return {
    async setTextScale(scale) {
      const before = loads();
      await write(scale);
      daemon.kill("SIGHUP");
      await waitFor(() => loads() > before, { what: "xsettingsd to serve the new text scale" });
    },
    async stop() {
      if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill("SIGTERM");
      await exited;
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// The client area of a window, as the X server has it: [width, height].
export async function windowSize(windowId) {
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", windowId]);
  const size = Object.fromEntries(stdout.trim().split("\n").map((line) => line.split("=")));
  return [Number(size.WIDTH), Number(size.HEIGHT)];
}

// A window that went away between the search and the question has nothing to tell.
const gone = () => ({ stdout: "" });

// The process's tray icons that an XEmbed tray has docked: windows with _XEMBED_INFO that have
// been taken out of the root window into the tray's.
export async function dockedTrayIcons(pid) {
  const out = await xdotool("search", "--all", "--onlyvisible", "--pid", String(pid), "--name", "");
  const docked = [];
  for (const id of out === "" ? [] : out.split("\n")) {
    const { stdout: info } = await run("xprop", ["-id", id, "_XEMBED_INFO"]).catch(gone);
    if (!info.includes("=")) continue;
    const { stdout: tree } = await run("xwininfo", ["-id", id, "-tree"]).catch(gone);
    const root = tree.match(/Root window id: (0x[0-9a-f]+)/)?.[1];
    const parent = tree.match(/Parent window id: (0x[0-9a-f]+)/)?.[1];
    if (parent !== undefined && parent !== root) docked.push(id);
  }
  return docked;
}

// The process's pop-up menus on the screen.
export async function visiblePopupMenus(pid) {
  const out = await xdotool("search", "--all", "--onlyvisible", "--pid", String(pid), "--name", "");
  const menus = [];
  for (const id of out === "" ? [] : out.split("\n")) {
    const { stdout } = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]).catch(gone);
    if (stdout.includes("_NET_WM_WINDOW_TYPE_POPUP_MENU")) menus.push(id);
  }
  return menus;
}

// A left click in the middle of the window, as the user's.
export async function clickWindow(windowId) {
  const [width, height] = await windowSize(windowId);
  await xdotool("mousemove", "--window", windowId, String(Math.floor(width / 2)), String(Math.floor(height / 2)));
  await xdotool("click", "1");
}

// Presses and releases each key in turn (xdotool key names), into whatever holds the keyboard.
export async function pressKeys(...keys) {
  await xdotool("key", ...keys);
}
