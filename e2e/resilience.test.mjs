// Input that cannot crash or silence the application, secrets kept out of child processes, the
// file's mode, a page that comes back after its web process ends, one application per HOME, and analytics that stay on this machine.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, readFile, readlink, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, it } from "node:test";
import { binary, isAlive, launchVelmora, spawnVelmora } from "./lib/app.mjs";
import { bridgeReady, invoke, recordEvents } from "./lib/page.mjs";
import { descendants } from "./lib/proc.mjs";
import { startProvider } from "./lib/provider.mjs";
import { databaseFile, query } from "./lib/store.mjs";
import { trayOf } from "./lib/tray.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import { waitFor } from "./lib/wait.mjs";
import { closeUntilHidden, windowsTitled } from "./lib/x11.mjs";

const passphrase = "resilience passphrase";
let running = [];
let cleanups = [];
async function launch(options = {}) {
  const app = await launchVelmora({ ...options, env: { VELMORA_DB_ENCRYPTION_KEY: passphrase, ...options.env } });
  running.push(app);
  return app;
}
async function ownHome() {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  cleanups.push(() => rm(home, { recursive: true, force: true }));
  return home;
}
afterEach(async () => {
  await Promise.all(running.map((app) => app.close()));
  running = [];
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

// Posts a message text as the page's bridge would and waits for the answer to `id`.
async function postRaw(browser, text, id) {
  await bridgeReady(browser);
  return browser.executeAsync(
    (text, id, done) => {
      const bridge = window.__velmora;
      const reply = bridge.reply;
      const timer = setTimeout(() => done({ unanswered: true }), 5000);
      bridge.reply = (replyId, ok, value) => {
        if (replyId !== id) return reply(replyId, ok, value);
        bridge.reply = reply;
        clearTimeout(timer);
        done({ ok, value });
      };
      window.webkit.messageHandlers.velmora.postMessage(text);
    },
    text,
    id,
  );
}

const webProcesses = async (pid) => {
  const found = [];
  for (const child of await descendants(pid)) {
    const exe = await readlink(`/proc/${child}/exe`).catch(() => "");
    if (exe.endsWith("/WebKitWebProcess")) found.push(child);
  }
  return found;
};
const environOf = async (pid) => (await readFile(`/proc/${pid}/environ`, "latin1")).split("\0");

describe("bad input", () => {
  it("answers a message nested 100,000 levels deep with a rejection and keeps running", async () => {
    const { browser, pid } = await launch();
    const deep = `${'{"a":'.repeat(100_000)}1${"}".repeat(100_000)}`;
    const outcome = await postRaw(browser, `{"id":4242001,"cmd":"get_setting","args":${deep}}`, 4242001);
    assert.deepEqual(outcome, { ok: false, value: "The message nests deeper than 512 levels." });
    assert.ok(isAlive(pid));
    assert.equal(await invoke(browser, "get_setting", { key: "theme" }), "auto");
  });

  it("answers messages whose text holds a cut emoji, and one whose body cannot be used", async () => {
    const { browser } = await launch();
    // What JSON.stringify writes for a text cut through an emoji: a lone surrogate escape.
    const cut = "😀".slice(0, 1);
    await invoke(browser, "update_setting", { key: "e2e_cut", value: `before ${cut}` });
    assert.equal(await invoke(browser, "get_setting", { key: "e2e_cut" }), "before \ufffd");
    const reason = `${"x".repeat(139)}😀`.slice(0, 140);
    await invoke(browser, "track_analytics_event", { eventName: "ai_action_failed", properties: { reason } });
    const overflow = await postRaw(browser, '{"id":4242002,"cmd":"get_setting","args":{"key":1e400}}', 4242002);
    assert.deepEqual(overflow, { ok: false, value: "The message holds a number too large to read." });
  });

  it("starts again after a shortcuts document 100,000 levels deep was stored", async () => {
    const home = await ownHome();
    const first = await launch({ home });
    const deep = `${'{"showApp":'.repeat(100_000)}1${"}".repeat(100_000)}`;
    await invoke(first.browser, "update_setting", { key: "shortcuts", value: deep });
    await first.close();

    const second = await launch({ home });
    assert.equal(await invoke(second.browser, "get_setting", { key: "theme" }), "auto");
    assert.equal(await second.exitStatus(), undefined);
    assert.ok(isAlive(second.pid));
    assert.doesNotMatch(second.stderr(), /Failed to register global shortcut/);
  });
});

describe("the process", () => {
  it("keeps the passphrase out of the web process and of a program it starts", async () => {
    const home = await ownHome();
    const bin = path.join(home, "bin");
    const record = path.join(home, "opener-env");
    await mkdir(bin);
    await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nenv > '${record}'\n`);
    await chmod(path.join(bin, "xdg-open"), 0o755);
    const app = await launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
    const [web] = await waitFor(() => webProcesses(app.pid).then((p) => p.length && p), { what: "the web process" });

    // The application's own initial environment keeps the variable's name, with its value wiped.
    assert.ok(!(await environOf(app.pid)).some((entry) => entry.includes(passphrase)));
    const environ = await environOf(web);
    assert.ok(!environ.some((entry) => entry.includes(passphrase) || entry.startsWith("VELMORA_DB_ENCRYPTION_KEY=")));
    await invoke(app.browser, "open_external_url", { url: "https://example.invalid/" });
    const opened = await waitFor(() => readFile(record, "utf8").catch(() => ""), { what: "the opener to run" });
    assert.doesNotMatch(opened, /VELMORA_DB_ENCRYPTION_KEY|resilience passphrase/);
    assert.match(opened, new RegExp(`^HOME=${home}$`, "m"));
  });

  it("leaves no core file with its secrets when it crashes with core dumps allowed", async (t) => {
    // The kernel writes a core beside the crashing process only when core_pattern is a plain name;
    // a pipe to a crash collector or a directory of its own is not this test's to look into.
    const pattern = (await readFile("/proc/sys/kernel/core_pattern", "utf8")).trim();
    if (pattern.startsWith("|") || pattern.includes("/")) {
      t.skip(`cores are not written beside the process here (core_pattern ${pattern})`);
      return;
    }
    const home = await ownHome();
    const cores = path.join(home, "cores");
    await mkdir(cores);
    // Starts `command` as a desktop would, but with core dumps allowed and its directory `cores`.
    const withCores = async (name, command) => {
      const script = path.join(home, name);
      await writeFile(script, `#!/bin/sh\nulimit -c unlimited || exit 1\ncd '${cores}' || exit 1\nexec ${command}\n`);
      await chmod(script, 0o755);
      return script;
    };
    const coreFiles = async () => (await readdir(cores)).filter((name) => name.startsWith("core"));

    // The control: a program that keeps its dumps leaves a core there.
    const control = await spawnVelmora({ home, program: await withCores("control", "sleep 60") });
    cleanups.push(control.close);
    await waitFor(async () => (await readlink(`/proc/${control.pid}/exe`).catch(() => "")).endsWith("/sleep"), {
      what: "the control to run",
    });
    process.kill(control.pid, "SIGABRT");
    assert.equal(await control.exited, "SIGABRT");
    if ((await coreFiles()).length === 0) {
      t.skip("no core is written here even for a program that allows it");
      return;
    }
    for (const name of await coreFiles()) await rm(path.join(cores, name));

    const apiKey = "sk-kept-out-of-cores";
    await mkdir(path.dirname(databaseFile(home)), { recursive: true });
    await query(
      databaseFile(home),
      [
        "CREATE TABLE settings (key VARCHAR, value VARCHAR);",
        `INSERT INTO settings (key, value) VALUES ('openai', '{"api_key":"${apiKey}","model":"gpt-4o-mini"}');`,
      ],
      { key: passphrase },
    );
    const app = await spawnVelmora({
      home,
      program: await withCores("velmora", `'${binary}'`),
      env: { VELMORA_DB_ENCRYPTION_KEY: passphrase },
      storeKey: passphrase,
    });
    cleanups.push(app.close);
    await waitFor(() => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length === 1), {
      what: "the window",
      timeout: 30_000,
    });
    await waitFor(() => app.analytics.events().some((event) => event.event === "app_opened"), { what: "app_opened" });
    process.kill(app.pid, "SIGABRT");
    assert.equal(await app.exited, "SIGABRT");
    const left = await coreFiles();
    const holding = [];
    for (const name of left) {
      // grep, since a core is larger than a file Node reads whole.
      const found = await promisify(execFile)("grep", ["-a", "-o", "-F", "-e", passphrase, "-e", apiKey, path.join(cores, name)])
        .then(({ stdout }) => [...new Set(stdout.split("\n").filter(Boolean))])
        .catch(() => []);
      holding.push(`${name} holding ${found.length ? found.map((secret) => `"${secret}"`).join(" and ") : "no secret"}`);
    }
    assert.deepEqual(left, [], holding.join("; "));
  });

  it("creates the database file readable by its user only", async () => {
    const { home } = await launch({ home: await ownHome() });
    const { mode } = await stat(databaseFile(home));
    assert.equal(mode & 0o777, 0o600);
  });
});

describe("the page's web process", () => {
  const run = (tool, ...args) => promisify(execFile)(tool, args).then((result) => result.stdout);
  const opened = (app) => app.analytics.events().filter((event) => event.event === "app_opened").length;

  it("the web process killed and the page back within seconds with the window's text areas working", async () => {
    // WebKitWebDriver's session ends with the page's web process, so the page is watched from
    // outside: its start-up event at the analytics recorder, and the request the loopback
    // provider receives with text typed into the window.
    const provider = await startProvider({ fallback: { text: "Improved after the crash" } });
    cleanups.push(provider.stop);
    const app = await launchRoad({
      settings: { ...providerSettings(provider.url), ai_provider_setup_notice_pending: "false" },
    });
    running.push(app);
    await waitFor(() => opened(app) === 1, { what: "the first app_opened" });
    const [web] = await waitFor(() => webProcesses(app.pid).then((p) => p.length && p), { what: "the web process" });
    process.kill(web, "SIGKILL");
    await waitFor(() => opened(app) === 2, { what: "the page to come back and start again", timeout: 10_000 });
    assert.ok(isAlive(app.pid));
    assert.match(app.stderr(), /The page of window main stopped working; reloading it\./);

    const [main] = await waitFor(() => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length && w), {
      what: "the window",
    });
    await run("xdotool", "windowactivate", "--sync", main);
    await run("xdotool", "type", "--delay", "20", "helo wrld");
    await run("xdotool", "key", "super+i");
    const request = await waitFor(() => provider.requests[0], { what: "the request with the typed text", timeout: 10_000 });
    assert.match(JSON.stringify(request.body), /helo wrld/);

    // The tray still works.
    await closeUntilHidden(app.pid, "Velmora");
    await (await trayOf(app.pid)).click("Show Velmora");
    await waitFor(async () => (await windowsTitled(app.pid, "Velmora", { visibleOnly: true })).length === 1, {
      what: "the window to come back from the tray",
    });
  });

  it("stops reloading after three ends within a minute and offers to quit", async () => {
    const app = await launch();
    const killed = [];
    for (let end = 1; end <= 4; end++) {
      // Each page is killed once it has started (its app_opened arrived).
      await waitFor(() => opened(app) === end, { what: `page ${end} to start`, timeout: 15_000 });
      const [web] = await waitFor(
        () => webProcesses(app.pid).then((p) => p.filter((pid) => !killed.includes(pid))).then((p) => p.length && p),
        { what: `web process ${end}` },
      );
      killed.push(web);
      process.kill(web, "SIGKILL");
    }
    // The window and, in front of it, the message titled as the window is.
    const shown = await waitFor(
      () => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((w) => w.length === 2 && w),
      { what: "the message", timeout: 10_000 },
    );
    assert.ok(isAlive(app.pid));
    assert.equal(opened(app), 4, "no fifth page");
    const types = await Promise.all(shown.map((id) => run("xprop", "-id", id, "_NET_WM_WINDOW_TYPE")));
    const dialog = shown[types.findIndex((type) => type.includes("_NET_WM_WINDOW_TYPE_DIALOG"))];
    assert.ok(dialog, types.join("\n"));
    await run("xdotool", "windowactivate", "--sync", dialog);
    await run("xdotool", "key", "Return");
    const ended = await waitFor(() => app.exitStatus().then((status) => status !== undefined && { status }), {
      what: "the application to end",
    });
    assert.equal(ended.status, 0);
  });
});

describe("one application per HOME", () => {
  // A second start on the running one's HOME, as the desktop starts it.
  async function secondStart(home, env = {}) {
    const second = await spawnVelmora({ home, env: { VELMORA_DB_ENCRYPTION_KEY: passphrase, ...env } });
    cleanups.push(second.close);
    return second;
  }
  const visibleWindows = (pid) => windowsTitled(pid, "Velmora", { visibleOnly: true });

  it("a second start shows the first's window and ends with 0", async () => {
    const app = await launch();
    await waitFor(() => visibleWindows(app.pid).then((w) => w.length === 1), { what: "the window" });
    await closeUntilHidden(app.pid, "Velmora");
    const events = await recordEvents(app.browser);

    const second = await secondStart(app.home);
    assert.equal(await second.exited, 0, second.stderr());
    assert.doesNotMatch(second.stderr(), /already running/);
    await waitFor(() => visibleWindows(app.pid).then((w) => w.length === 1), {
      what: "the first application's window to show",
    });
    // Shown as the tray's Show shows it: the page hears "app-shown".
    const shown = await waitFor(() => events.list().then((list) => list.find((e) => e.name === "app-shown")), {
      what: "app-shown on the first's page",
    });
    assert.deepEqual(JSON.parse(JSON.stringify(shown.payload)), { auto_run_last_action: false });
    assert.equal(second.analytics.requests.length, 0, "the second start opened nothing of its own");
  });

  it("without a session bus a second start ends with 0 and says where the running one is", async () => {
    const app = await launch();
    await waitFor(() => visibleWindows(app.pid).then((w) => w.length === 1), { what: "the window" });
    await closeUntilHidden(app.pid, "Velmora");
    const second = await secondStart(app.home, {
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(app.home, "no-bus")}`,
    });
    assert.equal(await second.exited, 0);
    assert.equal(second.stderr(), "Velmora is already running for this user; its tray icon shows it.\n");
    assert.ok(isAlive(app.pid));
    assert.deepEqual(await visibleWindows(app.pid), [], "the lock alone decides: nothing is shown");
  });
});

describe("analytics", () => {
  it("sends app_opened to the loopback recorder in the tracking endpoint's wire form", async () => {
    const app = await launch();
    const request = await waitFor(() => app.analytics.requests.find((r) => r.event?.event === "app_opened"), {
      what: "app_opened at the recorder",
    });
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/track?ip=1&verbose=1");
    assert.equal(request.contentType, "application/x-www-form-urlencoded");
    assert.match(request.body, /^data=[A-Za-z0-9%]+$/);
    assert.deepEqual(Object.keys(request.event), ["event", "properties"]);
    assert.equal(typeof request.event.properties.token, "string");
    assert.equal(typeof request.event.properties.distinct_id, "string");
  });
});
