// The application starts, shows its window with the embedded page, answers the page's commands,
// hides on close, keeps launch at login in line with its setting and quits from the tray.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { access, mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { binary, isAlive, launchVelmora } from "./lib/app.mjs";
import { xdotool } from "./lib/client.mjs";
import { invoke } from "./lib/page.mjs";
import { clickWhenReady as clickWindowControl } from "./lib/screen.mjs";
import { descendants } from "./lib/proc.mjs";
import { privateBus } from "./lib/session.mjs";
import { databaseFile, query } from "./lib/store.mjs";
import { trayOf } from "./lib/tray.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import {
  clickWindow,
  closeUntilHidden,
  dockedTrayIcons,
  pressKeys,
  startXembedTray,
  visiblePopupMenus,
  windowStates,
  windowsTitled,
} from "./lib/x11.mjs";

const exists = (file) => access(file).then(() => true, () => false);
const autostartEntry = (home) => path.join(home, ".config/autostart/velmora.desktop");

// The value of a variable in the environment the web process was started with.
async function webProcessVariable(pid, name) {
  for (const child of await descendants(pid)) {
    const command = await readFile(`/proc/${child}/comm`, "utf8").catch(() => "");
    if (!command.startsWith("WebKitWebProces")) continue;
    const environment = (await readFile(`/proc/${child}/environ`, "utf8")).split("\0");
    return environment.find((entry) => entry.startsWith(`${name}=`))?.slice(name.length + 1) ?? null;
  }
  throw new Error("no web process");
}

let running = [];
async function launch(options) {
  const app = await launchVelmora(options);
  running.push(app);
  return app;
}

afterEach(async () => {
  await Promise.all(running.map((app) => app.close()));
  running = [];
});

describe("start-up", () => {
  it("shows the window titled Velmora with the embedded page", async () => {
    const app = await launch();
    const { browser } = app;

    await waitFor(() => browser.execute(() => document.readyState === "complete"), {
      what: "the page to load",
    });
    const page = await browser.execute(() => ({
      lang: document.documentElement.lang,
      hasRoot: document.getElementById("root") !== null,
      bridge: typeof window.__velmora?.reply === "function",
    }));
    assert.deepEqual(page, { lang: "en", hasRoot: true, bridge: true });

    const visible = await waitFor(() => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length && w), {
      what: "a visible X window titled Velmora",
    });
    assert.equal(visible.length, 1);
    // An accessory application: no taskbar or pager entry.
    const states = await waitFor(
      async () => {
        const atoms = await windowStates(visible[0]);
        return atoms.includes("_NET_WM_STATE_SKIP_TASKBAR") && atoms;
      },
      { what: "the window to skip the taskbar" },
    );
    assert.ok(states.includes("_NET_WM_STATE_SKIP_PAGER"), states.join(" "));
    // The view never composites: WebKit starts without its DMA-BUF renderer.
    assert.equal(await webProcessVariable(app.pid, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  });

  it("keeps a renderer choice the user made", async () => {
    const app = await launch({ env: { WEBKIT_DISABLE_DMABUF_RENDERER: "0" } });
    await waitFor(() => app.browser.execute(() => document.readyState === "complete"), { what: "the page to load" });
    assert.equal(await webProcessVariable(app.pid, "WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  });

  it("leaves no web engine storage or cache in HOME", async (t) => {
    const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
    t.after(() => rm(home, { recursive: true, force: true }));
    const app = await launch({ home });
    await waitFor(() => app.browser.execute(() => document.readyState === "complete"), { what: "the page to load" });
    assert.equal(await invoke(app.browser, "get_setting", { key: "theme" }), "auto");
    // Ended, so that nothing the engine would still write is missed.
    await app.close();
    // The database's directory is ~/.velmora; nothing else of Velmora's is left.
    const made = Object.keys(await contents(home)).filter((entry) => /(^|\/)velmora(\/|$)/.test(entry));
    assert.deepEqual(made, []);
  });

  it("answers get_setting of theme with auto on a fresh HOME", async () => {
    const { browser, home } = await launch();
    assert.equal(await invoke(browser, "get_setting", { key: "theme" }), "auto");
    assert.ok(await exists(path.join(home, ".velmora/velmora.db")));
  });

  it("hides the window on close and keeps running; the tray's show brings it back", async () => {
    const app = await launch();
    await waitFor(() => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length && w), {
      what: "the window to appear",
    });

    await closeUntilHidden(app.pid, "Velmora");
    assert.ok(isAlive(app.pid), "the process ended on close");
    assert.equal(await app.exitStatus(), undefined);
    // The page is still there and still answers.
    assert.equal(await invoke(app.browser, "get_setting", { key: "theme" }), "auto");

    const tray = await trayOf(app.pid);
    await tray.click("Show Velmora");
    await waitFor(async () => (await windowsTitled(app.pid, "Velmora", { visibleOnly: true })).length === 1, {
      what: "the window to come back",
    });
  });

  it("adds and removes the autostart entry with startup_at_login at each start", async (t) => {
    const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
    t.after(() => rm(home, { recursive: true, force: true }));

    const first = await launch({ home });
    assert.equal(await exists(autostartEntry(home)), false);
    await invoke(first.browser, "update_setting", { key: "startup_at_login", value: " TRUE " });
    await first.close();

    const second = await launch({ home });
    await waitFor(() => exists(autostartEntry(home)), { what: "the autostart entry" });
    await invoke(second.browser, "update_setting", { key: "startup_at_login", value: "yes" });
    await second.close();

    await launch({ home });
    await waitFor(async () => !(await exists(autostartEntry(home))), {
      what: "the autostart entry to go",
    });
  });

  it("lists show, settings and quit in English and quits with status 0", async () => {
    const app = await launch();
    const tray = await trayOf(app.pid);
    const labels = (await tray.rows()).map((row) => row.label);
    assert.deepEqual(labels, ["Show Velmora", "Settings", undefined, "Quit"]);

    await tray.click("Quit");
    assert.equal(await waitFor(() => app.exitStatus().then((s) => (s === undefined ? undefined : String(s))), {
      what: "the application to exit",
    }), "0");
    assert.equal(isAlive(app.pid), false);
  });
});

// What a HOME holds below it: each path with a digest of the file's bytes (null for a directory).
async function contents(home) {
  const found = {};
  for (const entry of await readdir(home, { recursive: true, withFileTypes: true })) {
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    found[path.relative(home, file)] = entry.isDirectory() ? null : createHash("sha256").update(await readFile(file)).digest("hex");
  }
  return found;
}

describe("a start that cannot run", () => {
  // Without a display the start ends with status 101 before it has changed anything of the
  // user's: no conversion, no passphrase, no lock file, no data directory.
  const cases = [
    { name: "a plaintext database, the passphrase from the user's own store", plaintext: true, key: undefined },
    { name: "a plaintext database, VELMORA_DB_ENCRYPTION_KEY set", plaintext: true, key: "a passphrase" },
    { name: "no data directory yet", plaintext: false, key: undefined },
  ];
  for (const { name, plaintext, key } of cases) {
    it(`leaves the user's files as they were: ${name}`, async (t) => {
      const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
      t.after(() => rm(home, { recursive: true, force: true }));
      // A session bus without a Secret Service: the user's own passphrase would go into a file.
      const session = await mkdtemp(path.join(tmpdir(), "velmora-e2e-session-"));
      t.after(() => rm(session, { recursive: true, force: true }));
      const bus = await privateBus(session);
      t.after(() => bus.close());
      if (plaintext) {
        await mkdir(path.dirname(databaseFile(home)));
        await query(databaseFile(home), [
          "CREATE TABLE settings (key VARCHAR, value VARCHAR);",
          "INSERT INTO settings (key, value) VALUES ('openai', '{\"api_key\":\"sk-kept\"}');",
        ]);
      }
      const before = await contents(home);

      const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
      Object.assign(env, { DBUS_SESSION_BUS_ADDRESS: bus.address, XDG_RUNTIME_DIR: session });
      for (const unset of ["DISPLAY", "WAYLAND_DISPLAY", "VELMORA_DB_ENCRYPTION_KEY"]) delete env[unset];
      if (key !== undefined) env.VELMORA_DB_ENCRYPTION_KEY = key;
      const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      const timer = setTimeout(() => child.kill("SIGKILL"), 20_000);
      const [status] = await once(child, "exit");
      clearTimeout(timer);

      assert.equal(status, 101, stderr);
      assert.match(stderr, /Velmora needs an X display, and DISPLAY is not set\./);
      assert.deepEqual(await contents(home), before);
    });
  }
});

describe("start-up without any tray (no status notifier host, no XEmbed tray)", () => {
  const noTray = /No tray is running \(neither a StatusNotifier host nor an XEmbed system tray\)[^\n]*Control\+Q/;
  const linesSayingNoTray = (app) => app.stderr().split("No tray is running").length - 1;
  const exited = (app) => app.exitStatus().then((s) => (s === undefined ? undefined : String(s)));

  it("says so once on standard error; Control+Q in the window quits with status 0", async () => {
    const app = await launch();
    await waitFor(() => noTray.test(app.stderr()), { what: "the line saying there is no tray" });
    const [id] = await windowsTitled(app.pid, "Velmora", { visibleOnly: true });
    await xdotool("windowactivate", "--sync", id);
    await pressKeys("ctrl+q");
    assert.equal(await waitFor(() => exited(app), { what: "the application to quit" }), "0");
    assert.equal(linesSayingNoTray(app), 1, app.stderr());
  });

  it("a shortcut field that records takes Control+Q as its binding, and Velmora runs on", async () => {
    // A provider with a key: no setup notice over the main screen.
    const app = await launchRoad({ settings: providerSettings("http://127.0.0.1:9/") });
    running.push(app);
    const { browser } = app;
    const click = (selector, what) => clickWindowControl(browser, selector, what, 20_000);
    await click('button[data-analytics-label="Open Settings"]', "the settings button");
    await click('button[data-analytics-label="Shortcuts"]', "the Shortcuts section tab");
    await click('button[data-analytics-label="Edit Improve Shortcut"]', "the Improve field");
    await pressKeys("ctrl+q");
    await waitFor(
      () => browser.execute(() => document.querySelector('[data-analytics-label="Edit Improve Shortcut"] kbd:last-child')?.textContent === "Q"),
      { what: "the Improve field to show the recorded Q" },
    );
    assert.equal(await exited(app), undefined);
    assert.equal(isAlive(app.pid), true);
  });
});

describe("start-up beside an XEmbed tray (a panel without a status notifier host)", () => {
  it("docks the tray icon there, its menu quits, and the start prints no toolkit criticals", async (t) => {
    const tray = await startXembedTray();
    t.after(() => tray.stop());
    const app = await launch();

    const [icon] = await waitFor(() => dockedTrayIcons(app.pid).then((icons) => icons.length && icons), {
      what: "the icon to dock in the XEmbed tray",
    });
    await waitFor(
      async () => {
        if ((await visiblePopupMenus(app.pid)).length) return true;
        await clickWindow(icon);
        return false;
      },
      { what: "the tray menu to open", interval: 1_000 },
    );
    assert.doesNotMatch(app.stderr(), /(Gdk|Gtk)-CRITICAL/);
    assert.doesNotMatch(app.stderr(), /No tray is running/);

    // Up from no selection goes round to the last row, Quit.
    await pressKeys("Up", "Return");
    assert.equal(
      await waitFor(() => app.exitStatus().then((s) => (s === undefined ? undefined : String(s))), {
        what: "the application to quit",
      }),
      "0",
    );
  });
});
