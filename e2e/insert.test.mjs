// Insert through each family of programs a user pastes into, on the whole road: text selected
// there, the show-app shortcut, the "selected-text" event with that text, an action against the
// loopback provider, Insert, and the program's document read back (in a terminal, the bytes its
// program received). Each row's control is the user's own paste of the answer over the same
// selection, in the same test: after Insert the document must be exactly what that paste leaves.
// Then a source stopped for a second during Insert, and one closed before it.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { clipboardText, startClient, xdotool } from "./lib/client.mjs";
import { recordEvents } from "./lib/page.mjs";
import { startProvider } from "./lib/provider.mjs";
import { button, clickHidingWindow, pressOutsideControls, waitForText } from "./lib/screen.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import { waitFor } from "./lib/wait.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const recorder = path.join(root, "build/tests/tty_recorder");

const document = "line one\nline two\nline three\n";
const selected = "two";
const answer = "Answer, pasted.";
const usersText = "what the user copied before";
// Slow programs (Konsole, Emacs) on a machine running suites side by side.
const startLimit = 40_000;

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

// A program with a HOME of its own in `dir`; its standard output is kept.
async function program(dir, command, args) {
  const env = {
    ...process.env,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, ".config"),
    XDG_DATA_HOME: path.join(dir, ".local/share"),
    XDG_CACHE_HOME: path.join(dir, ".cache"),
  };
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  let stdout = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const exited = once(child, "exit");
  const running = () => child.exitCode === null && child.signalCode === null;
  const started = {
    pid: child.pid,
    stdout: () => stdout,
    exited,
    running,
    window: await waitFor(
      async () => (await xdotool("search", "--onlyvisible", "--pid", String(child.pid)).catch(() => "")).split("\n")[0],
      { what: `the window of ${command}`, timeout: startLimit },
    ).catch(async (error) => {
      child.kill("SIGKILL");
      throw error;
    }),
    activate: () => xdotool("windowactivate", "--sync", started.window),
    // A program that does not end on request within a few seconds is killed.
    async stop() {
      if (running()) {
        child.kill("SIGCONT");
        child.kill("SIGTERM");
      }
      const ended = await waitFor(() => !running(), { what: `${command} to end`, timeout: 5_000 }).catch(() => false);
      if (!ended) child.kill("SIGKILL");
      await exited;
    },
  };
  cleanups.push(() => started.stop());
  return started;
}

async function scratch() {
  const dir = await mkdtemp(path.join(tmpdir(), "velmora-insert-"));
  cleanups.push(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

// Keys that select "two" of "line two" from the start of the document.
const selectOnLineTwo = ["ctrl+Home", "Down", "End", "shift+Left", "shift+Left", "shift+Left"];

// An editor of a file: opened on `document`, read back by saving it.
const editor = (appName, command, args, { save = ["ctrl+s"], paste = ["ctrl+v"], select = selectOnLineTwo } = {}) => ({
  appName,
  paste,
  async open() {
    const dir = await scratch();
    const file = path.join(dir, "document.txt");
    await writeFile(file, document);
    const running = await program(dir, command, [...args, file]);
    return {
      running,
      select: () => xdotool("key", "--delay", "40", ...select),
      // Saved again until the file holds the change: a paste may still be on its way.
      read: () =>
        waitFor(
          async () => {
            await running.activate();
            await xdotool("key", ...save);
            const saved = await readFile(file, "utf8");
            return saved !== document && saved;
          },
          { what: `${appName} to save the pasted document`, interval: 500 },
        ),
    };
  },
});

// A GtkEntry holding "line two": its text, printed when Return closes the dialog.
const entry = {
  appName: "Zenity",
  paste: ["ctrl+v"],
  async open() {
    const running = await program(await scratch(), "zenity", ["--entry", "--entry-text=line two"]);
    return {
      running,
      select: () => xdotool("key", "--delay", "40", "End", "shift+Left", "shift+Left", "shift+Left"),
      async read() {
        await running.activate();
        await xdotool("key", "Return");
        return waitFor(() => !running.running() && running.stdout(), { what: "zenity to print the entry's text" });
      },
    };
  },
};

// A terminal emulator running tty_recorder below lines of "two", one of which is selected with a
// double click, as a user selects a word there; read back as the bytes the recorder received.
const terminal = (appName, command, args, paste) => ({
  appName,
  paste,
  // A terminal's user selects the answer to paste it with Shift+Insert.
  primary: true,
  async open() {
    const dir = await scratch();
    const log = path.join(dir, "bytes");
    const script = path.join(dir, "run.sh");
    await writeFile(script, `#!/bin/sh\nfor i in $(seq 200); do echo ${selected}; done\nexec '${recorder}' '${log}'\n`, {
      mode: 0o755,
    });
    const running = await program(dir, command, [...args, script]);
    await waitFor(() => readFile(log).then(() => true, () => false), { what: `the recorder in ${appName}` });
    return {
      running,
      async select() {
        const geometry = await xdotool("getwindowgeometry", "--shell", running.window);
        const height = Number(/HEIGHT=(\d+)/.exec(geometry)[1]);
        await xdotool("mousemove", "--window", running.window, "12", String(Math.round(height / 2)));
        await xdotool("click", "--repeat", "2", "--delay", "80", "1");
      },
      // The paste may come in pieces: all of it is as many bytes as the control's.
      read: ({ bytes = 1 } = {}) =>
        waitFor(
          async () => {
            const received = await readFile(log, "latin1");
            return received.length >= bytes && received;
          },
          { what: `the bytes pasted into ${appName}` },
        ),
    };
  },
});

// A text area in a browser's page, whose script writes its text into the window's title, read
// back from there: the page holds the document the user typed into.
const browserPage = `<!doctype html><meta charset="utf-8"><title>loading</title>
<textarea id="text" rows="8" cols="40" autofocus></textarea>
<script>
  const text = document.getElementById("text");
  text.value = ${JSON.stringify(document)};
  const tell = () => (document.title = "document:" + encodeURIComponent(text.value));
  text.addEventListener("input", tell);
  tell();
</script>`;
const asRoot = process.getuid?.() === 0;
const chromium = {
  appName: "Chromium",
  paste: ["ctrl+v"],
  async open() {
    const dir = await scratch();
    const page = path.join(dir, "page.html");
    await writeFile(page, browserPage);
    const running = await program(dir, "chromium", [
      `--user-data-dir=${path.join(dir, "profile")}`,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-gpu",
      "--password-store=basic",
      // Nothing leaves the machine: whatever it would still fetch meets a closed loopback port.
      "--proxy-server=http://127.0.0.1:9",
      ...(asRoot ? ["--no-sandbox"] : []),
      `--app=file://${page}`,
    ]);
    const title = async () => xdotool("getwindowname", running.window);
    await waitFor(async () => (await title()).startsWith("document:"), { what: "the page in Chromium", timeout: startLimit });
    const read = async () => decodeURIComponent((await title()).slice("document:".length));
    return {
      running,
      select: () => xdotool("key", "--delay", "40", ...selectOnLineTwo),
      read: () =>
        waitFor(
          async () => {
            const text = await read();
            return text !== document && text;
          },
          { what: "Chromium's text area to change", interval: 200 },
        ),
    };
  },
};

const rows = [
  ["a GTK text view", editor("Mousepad", "mousepad", ["--disable-server"])],
  ["a GtkEntry", entry],
  ["a Qt editor", editor("FeatherPad", "featherpad", ["--standalone"])],
  ["a browser's text area", chromium],
  ["Emacs", editor("Emacs", "emacs", ["-Q"], {
    save: ["ctrl+x", "ctrl+s"],
    paste: ["shift+Insert"],
    select: ["ctrl+Home", "Down", "End", "Left", "Left", "Left", "ctrl+space", "End"],
  })],
  ["xterm", terminal("XTerm", "xterm", ["-e"], ["shift+Insert"])],
  ["a VTE terminal", terminal("Lxterminal", "lxterminal", ["--no-remote", "-e"], ["ctrl+shift+v"])],
  ["Konsole", terminal("konsole", "konsole", ["--separate", "--nofork", "-e"], ["ctrl+shift+v"])],
  // No known family: its paste must work whichever selection its Shift+Insert reads.
  ["pterm, a terminal of no known family", terminal("Pterm", "pterm", ["-e"], ["shift+Insert"])],
];

// `text` on a selection, owned by xclip as after the user copied it elsewhere.
async function xclipOwns(selection, text) {
  const owner = spawn("xclip", ["-quiet", "-selection", selection], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  cleanups.push(() => owner.kill());
  if (selection === "clipboard") {
    await waitFor(async () => (await clipboardText()) === text, { what: "xclip to own the clipboard" });
  }
  return owner;
}

// Presses Insert and waits until the paste is over: the answer has gone onto the clipboard and
// the user's text has come back.
async function insert(browser, usersText) {
  clickHidingWindow(button(browser, "Insert"));
  const clipboard = () => clipboardText().catch(() => "");
  await waitFor(async () => (await clipboard()) === answer, { what: "the answer on the clipboard", interval: 20 });
  await waitFor(async () => (await clipboard()) === usersText, { what: "the user's clipboard put back" });
}

const primaryText = () =>
  new Promise((resolve) =>
    execFile("xclip", ["-o", "-selection", "primary"], { timeout: 5_000 }, (error, stdout) => resolve(error ? "" : stdout)),
  );

// Selects the text in the program, again until it is selected: a program may still be loading
// its document when its window comes up.
async function selectIn(opened, appName) {
  await waitFor(
    async () => {
      await opened.running.activate();
      await opened.select();
      return (await primaryText()) === selected;
    },
    { what: `"${selected}" selected in ${appName}`, timeout: startLimit, interval: 500 },
  );
}

// The user's own paste: the same text selected, the answer copied onto the clipboard (in a
// terminal, selected too: on PRIMARY), the program's paste key.
async function userPaste(family) {
  const opened = await family.open();
  await selectIn(opened, family.appName);
  const owners = [];
  for (const selection of family.primary ? ["primary", "clipboard"] : ["clipboard"]) {
    owners.push(await xclipOwns(selection, answer));
  }
  await opened.running.activate();
  await xdotool("key", ...family.paste);
  const pasted = await opened.read();
  await opened.running.stop();
  for (const owner of owners) owner.kill();
  return pasted;
}

describe("Insert into each family of programs", () => {
  let app;
  let server;
  let events;
  before(async () => {
    server = await startProvider({ fallback: { text: answer } });
    app = await launchRoad({ settings: providerSettings(server.url) });
    events = await recordEvents(app.browser);
  });
  after(async () => {
    await app?.close();
    await server?.stop();
  });

  // Selects in the program, presses the show-app shortcut, runs Improve: the window then holds
  // the answer, ready for Insert.
  async function captureAndAnswer(family, opened) {
    const before = (await events.list()).length;
    await selectIn(opened, family.appName);
    await xdotool("key", "super+k");
    const event = await waitFor(
      async () => (await events.list()).slice(before).find((e) => e.name === "selected-text"),
      { what: `the selected-text event over ${family.appName}` },
    );
    assert.equal(event.payload.app_name, family.appName);
    assert.equal(event.payload.text, selected, `the text captured in ${family.appName}`);
    await waitFor(() => app.browser.execute(() => document.querySelector("textarea")?.value), { what: "the input" });
    await pressOutsideControls(app.browser).catch(() => {});
    await app.browser.keys("Enter");
    await waitForText(app.browser, answer);
  }

  for (const [what, family] of rows) {
    it(`leaves ${what} as the user's own paste does`, async () => {
      const control = await userPaste(family);
      assert.ok(control.includes(answer), `the control paste in ${family.appName}: ${JSON.stringify(control)}`);

      const opened = await family.open();
      await captureAndAnswer(family, opened);
      await xclipOwns("clipboard", usersText);
      await insert(app.browser, usersText);
      assert.equal(await opened.read({ bytes: control.length }), control);
    });
  }

  it("gives the answer to a source stopped for a second during Insert", async () => {
    const family = rows[0][1];
    const control = await userPaste(family);
    const opened = await family.open();
    await captureAndAnswer(family, opened);
    await xclipOwns("clipboard", usersText);
    process.kill(opened.running.pid, "SIGSTOP");
    const inserted = insert(app.browser, usersText);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    process.kill(opened.running.pid, "SIGCONT");
    await inserted;
    assert.equal(await opened.read(), control);
  });

  it("pastes nothing elsewhere when the source has closed, and leaves the answer on the clipboard", async () => {
    const family = rows[0][1];
    const other = await startClient({ appClass: "Chat" });
    cleanups.push(() => other.stop());
    const opened = await family.open();
    await captureAndAnswer(family, opened);
    await opened.running.stop();
    await (await button(app.browser, "Insert")).click();
    await waitForText(app.browser, "Failed to insert text.");
    assert.equal(await clipboardText(), answer);
    assert.deepEqual(other.pasted(), []);
  });
});
