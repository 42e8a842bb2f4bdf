// The capture road on a real X display: text selected in another application (the PRIMARY
// selection of a small X client) reaches the page with the application's name and icon when the
// show-app shortcut is pressed; Insert's paste lands in that application; a combination held by another
// client cannot become the shortcut, and the old one keeps working; a shortcut on the copy or paste
// keys does not swallow the simulated keystroke; and the user's clipboard outlives Velmora, with
// xclip, xterm and the clipboard managers CopyQ and Parcellite.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { clipboardText, startClient, xdotool } from "./lib/client.mjs";
import { invoke, recordEvents } from "./lib/page.mjs";
import { waitFor } from "./lib/wait.mjs";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function launch() {
  const app = await launchVelmora();
  cleanups.push(() => app.close());
  await waitFor(() => app.browser.execute(() => typeof window.__velmora?.event === "function"), {
    what: "the page's bridge",
  });
  return app;
}

async function client(options) {
  const started = await startClient(options);
  cleanups.push(() => started.stop());
  return started;
}

const selectedTextEvents = (events) =>
  events.list().then((list) => list.filter((e) => e.name === "selected-text"));

describe("selection capture", () => {
  it("brings the selected text and the application's name to the page, and pastes back", async () => {
    const { browser } = await launch();
    const events = await recordEvents(browser);
    const scribe = await client({ appClass: "Scribe", selection: "Text from Scribe", icon: "32:3366cc" });

    await xdotool("key", "super+k");
    const [event] = await waitFor(() => selectedTextEvents(events).then((l) => l.length && l), {
      what: "the selected-text event",
    });
    const { app_icon: icon, ...rest } = event.payload;
    assert.deepEqual(rest, { text: "Text from Scribe", app_name: "Scribe", auto_run_last_action: false });
    // The window's own icon, as a PNG.
    assert.match(icon, /^data:image\/png;base64,/);
    assert.equal(Buffer.from(icon.slice("data:image/png;base64,".length), "base64").subarray(1, 4).toString(), "PNG");

    assert.equal(await invoke(browser, "paste_to_app", { text: "Improved text", appName: "Scribe" }), null);
    await waitFor(() => scribe.pasted().includes("Improved text"), { what: "Scribe to receive the paste" });
  });

  it("refuses a combination another client holds and keeps the old shortcut working", async () => {
    const { browser } = await launch();
    const events = await recordEvents(browser);
    await client({ appClass: "Holder", grab: "j" });

    await assert.rejects(
      invoke(browser, "update_show_app_shortcut", { binding: { modifiers: ["Meta"], code: "KeyJ" } }),
      (error) => error.message.startsWith("Failed to register global shortcut: "),
    );
    await client({ appClass: "Scribe", selection: "still works" });
    await xdotool("key", "super+k");
    const [event] = await waitFor(() => selectedTextEvents(events).then((l) => l.length && l), {
      what: "the selected-text event after the refused update",
    });
    assert.equal(event.payload.text, "still works");
    assert.equal(event.payload.app_name, "Scribe");
  });

  it("lets the copy and paste through a show-app shortcut on their own keys", async () => {
    const { browser } = await launch();
    const events = await recordEvents(browser);
    await client({ appClass: "Holder", clipboard: "user text" });
    const scribe = await client({ appClass: "Scribe", copies: "copied text" });
    const bind = (code) => invoke(browser, "update_show_app_shortcut", { binding: { modifiers: ["Control"], code } });

    await bind("KeyC");
    for (const press of [1, 2]) {
      await invoke(browser, "hide_window");
      await scribe.activate();
      await xdotool("key", "ctrl+c");
      await waitFor(() => selectedTextEvents(events).then((l) => l.length >= press), {
        what: `the selected-text event of press ${press}`,
      });
    }
    // One event a press, each with the text the application copied.
    assert.deepEqual((await selectedTextEvents(events)).map((e) => e.payload.text), ["copied text", "copied text"]);
    assert.equal(await clipboardText(), "user text");

    await bind("KeyV");
    assert.equal(await invoke(browser, "paste_to_app", { text: "Improved text", appName: "Scribe" }), null);
    await waitFor(() => scribe.pasted().includes("Improved text"), { what: "Scribe to receive the paste" });
  });
});

// A desktop program with a HOME of its own; `input` is written to its standard input.
async function program(command, args = [], { input } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-program-"));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
  env.XDG_DATA_HOME = path.join(home, ".local/share");
  env.XDG_CACHE_HOME = path.join(home, ".cache");
  const child = spawn(command, args, { env, stdio: ["pipe", "ignore", "ignore"] });
  child.stdin.end(input);
  const exited = once(child, "exit");
  const started = {
    env,
    running: () => child.exitCode === null && child.signalCode === null,
    // Gives the program's window the focus, as a click on it would.
    async activate() {
      const id = await waitFor(() => xdotool("search", "--onlyvisible", "--pid", String(child.pid)).catch(() => ""), {
        what: `the window of ${command}`,
        timeout: 15_000,
      });
      await xdotool("windowactivate", "--sync", id.split("\n")[0]);
    },
    async stop() {
      if (started.running()) child.kill("SIGTERM");
      await exited;
      await rm(home, { recursive: true, force: true });
    },
  };
  cleanups.push(() => started.stop());
  return started;
}

const clipboardOrNothing = () => clipboardText().catch(() => "");

// The user's text on CLIPBOARD, owned by xclip as after `echo ... | xclip -selection clipboard`.
async function xclipOwns(text) {
  const owner = await program("xclip", ["-quiet", "-selection", "clipboard"], { input: text });
  await waitFor(async () => (await clipboardOrNothing()) === text, { what: "xclip to own the clipboard" });
  return owner;
}

// A clipboard manager, once it watches the clipboard.
async function clipboardManager(name) {
  const manager = await program(name);
  if (name === "copyq") {
    const asked = () =>
      new Promise((resolve) => spawn("copyq", ["size"], { env: manager.env, stdio: "ignore" }).on("exit", (code) => resolve(code === 0)));
    await waitFor(asked, { what: "CopyQ's server", timeout: 15_000 });
  } else {
    // Parcellite takes over a text whose owner went away, once it has seen it.
    const probe = await xclipOwns("manager probe");
    await waitFor(() => parcelliteSawLast(manager, "manager probe"), { what: "Parcellite to see the probe" });
    await probe.stop();
    await waitFor(async () => (await clipboardOrNothing()) === "manager probe", {
      what: `${name} to keep the clipboard`,
      timeout: 15_000,
    });
  }
  return manager;
}

// Parcellite looks at the clipboard twice a second and tells nobody, but it puts each text it sees
// at the top of its history file: true once `text` stands there above each of `older`.
async function parcelliteSawLast(manager, text, older = []) {
  const history = await readFile(path.join(manager.env.XDG_DATA_HOME, "parcellite", "history")).catch(() => Buffer.alloc(0));
  const at = history.indexOf(text);
  return at >= 0 && older.every((other) => !history.includes(other) || history.indexOf(other) > at);
}

describe("the user's clipboard", () => {
  it("outlives Velmora: its owner keeps it over a terminal, Parcellite takes what a copy restored", async () => {
    const cases = [
      // CopyQ keeps a history but takes nothing over when an owner quits: the text must stay its owner's.
      { manager: "copyq", source: "xterm with nothing selected" },
      { manager: "parcellite", source: "an application that answers the copy" },
    ];
    for (const { manager, source } of cases) {
      const app = await launch();
      const events = await recordEvents(app.browser);
      const watcher = await clipboardManager(manager);
      const owner = await xclipOwns("user text");
      const front =
        manager === "copyq" ? await program("xterm", ["-e", "sh"]) : await client({ appClass: "Scribe", copies: "copied text" });
      await invoke(app.browser, "hide_window");
      await front.activate();
      await xdotool("key", "super+k");
      const [event] = await waitFor(() => selectedTextEvents(events).then((l) => l.length && l), {
        what: `the selected-text event over ${source}`,
      });
      assert.equal(event.payload.text, manager === "copyq" ? "" : "copied text", source);
      if (manager === "copyq") assert.ok(owner.running(), "xclip lost the clipboard");
      else {
        // The copy's text may have been Parcellite's last look; the user's text put back must be.
        await waitFor(() => parcelliteSawLast(watcher, "user text", ["copied text"]), {
          what: "Parcellite to see the user's text put back",
        });
      }
      await app.close();
      await waitFor(async () => (await clipboardOrNothing()) === "user text", {
        what: `the user's text on the clipboard after the quit, under ${manager}`,
      });
      for (const cleanup of cleanups.reverse()) await cleanup();
      cleanups = [];
    }
  });
});
