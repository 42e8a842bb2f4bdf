// In a Wayland session the application runs on the session's X display (XWayland), where its
// shortcut, capture and paste-back work; with no X display at all it stops with one clear line.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { access, mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchVelmora, spawnVelmora } from "./lib/app.mjs";
import { invoke } from "./lib/page.mjs";
import { awaitEnd } from "./lib/proc.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

// A real Wayland compositor (Weston without a screen) whose socket the session names.
let compositor;
let work;
let waylandDisplay;
before(async () => {
  work = await mkdtemp(path.join(tmpdir(), "velmora-e2e-wayland-"));
  const runtimeDir = path.join(work, "run");
  await mkdir(runtimeDir, { mode: 0o700 });
  compositor = spawn("weston", ["--backend=headless-backend.so", "--socket=wayland-velmora", "--idle-time=0"], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
    stdio: "ignore",
  });
  waylandDisplay = path.join(runtimeDir, "wayland-velmora");
  await waitFor(() => access(waylandDisplay).then(() => true, () => false), {
    what: "the Wayland compositor's socket",
    timeout: 10_000,
  });
});
after(async () => {
  if (compositor.exitCode === null) compositor.kill("SIGTERM");
  await awaitEnd([compositor.pid]);
  await rm(work, { recursive: true, force: true });
});

const waylandSession = () => ({ WAYLAND_DISPLAY: waylandDisplay, XDG_SESSION_TYPE: "wayland" });

describe("a Wayland session", () => {
  it("with an X display as well starts on X: its window, the shortcut plug-in and the page", async () => {
    const app = await launchVelmora({ env: { ...waylandSession(), no_proxy: "127.0.0.1,localhost" } });
    try {
      const windows = await waitFor(
        () => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length && w),
        { what: "the window on the X display", timeout: 15_000 },
      );
      assert.equal(windows.length, 1);
      assert.equal(await invoke(app.browser, "get_setting", { key: "theme" }), "auto");
      assert.doesNotMatch(app.stderr(), /Failed to run the application|X11 display/);
    } finally {
      await app.close();
    }
  });

  it("without an X display stops with one line that says so", async () => {
    const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
    const child = await spawnVelmora({
      home,
      env: { ...waylandSession(), DISPLAY: undefined, VELMORA_DB_ENCRYPTION_KEY: "wayland" },
    });
    const status = await child.exited;
    const stderr = child.stderr();
    await child.close();
    await rm(home, { recursive: true, force: true });
    assert.equal(status, 101);
    assert.equal(
      stderr,
      "Failed to run the application: Velmora needs an X display, and this Wayland session offers " +
        "none (DISPLAY is not set: is XWayland turned off?).\n",
    );
  });
});
