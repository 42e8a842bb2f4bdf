// A new show-app binding recorded in the Shortcuts section with the Super key (the Command key of
// this desktop): the system-wide shortcut follows it.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { startClient, xdotool } from "./lib/client.mjs";
import { bridgeReady, invoke } from "./lib/page.mjs";
import { refusedUrl } from "./lib/provider.mjs";
import { clickWhenReady, inputText } from "./lib/screen.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

const click = (browser, selector, what) => clickWhenReady(browser, selector, what, 15_000);

const showAppBinding = async (browser) =>
  JSON.parse(await invoke(browser, "get_setting", { key: "shortcuts" })).showApp;

// Velmora on its Shortcuts section with the show-app field recording. A provider key is set, so
// no setup notice covers the main screen.
async function recordShowAppField() {
  const app = await launchRoad({ settings: providerSettings(await refusedUrl()) });
  cleanups.push(() => app.close());
  const { browser } = app;
  await click(browser, 'button[data-analytics-label="Open Settings"]', "the settings button");
  await click(browser, 'button[data-analytics-label="Shortcuts"]', "the Shortcuts section tab");
  await click(browser, 'button[data-analytics-label="Edit Show App Shortcut"]', "the show-app field");
  return app;
}

// With the window hidden, `keys` pressed in another application holding `selection` bring the
// window up with that text.
async function capturesWith(browser, keys, selection) {
  await invoke(browser, "hide_window");
  const source = await startClient({ appClass: "Notebook", selection });
  cleanups.push(() => source.stop());
  await source.activate();
  await xdotool("key", keys);
  await waitFor(async () => (await inputText(browser)) === selection, { what: `the text captured through ${keys}` });
}

// Posts every command of `calls` ([name, arguments]) from the page in one tick, without waiting
// between them, as the page's own fire-and-forget calls go; gives their outcomes in order.
async function sendTogether(browser, calls) {
  await bridgeReady(browser);
  return browser.executeAsync(
    (calls, firstId, done) => {
      const bridge = window.__velmora;
      const reply = bridge.reply;
      const outcomes = [];
      let answered = 0;
      bridge.reply = (id, ok, value) => {
        const index = id - firstId;
        if (index < 0 || index >= calls.length) return reply(id, ok, value);
        outcomes[index] = { ok, value };
        if (++answered === calls.length) {
          bridge.reply = reply;
          done(outcomes);
        }
      };
      calls.forEach(([cmd, args], index) =>
        window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ id: firstId + index, cmd, args })),
      );
    },
    calls,
    2_000_000,
  );
}

// xev, the X event tester, in its own window: `pressed` gives the key symbols of the key presses
// that reached it.
async function startXev() {
  const child = spawn("xev", ["-event", "keyboard", "-name", "xev-keys"], { stdio: ["ignore", "pipe", "ignore"] });
  const exited = once(child, "exit");
  const keysyms = [];
  let inKeyPress = false;
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (/^\S/.test(line)) inKeyPress = line.startsWith("KeyPress event");
    const keysym = line.match(/\(keysym 0x[0-9a-f]+, (\S+)\)/)?.[1];
    if (inKeyPress && keysym) keysyms.push(keysym);
  });
  const windowId = await waitFor(async () => (await xdotool("search", "--onlyvisible", "--name", "^xev-keys$").catch(() => "")).split("\n")[0], {
    what: "xev's window",
  });
  return {
    pressed: () => [...keysyms],
    activate: () => xdotool("windowactivate", "--sync", windowId),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

describe("the show-app shortcut", () => {
  it("keeps no earlier combination grabbed when pauses, updates and resumes are sent together", async () => {
    const app = await launchRoad({ settings: providerSettings(await refusedUrl()) });
    cleanups.push(() => app.close());
    const { browser } = app;
    // Thirty recordings of the show-app field, each sent as the page sends one, all in one
    // moment; the last binding is the default Super+K again.
    const keys = [..."abcdefghijlmnopqrstuvwxyz", ..."12345"];
    const bindingOf = (key) => ({ modifiers: ["Control", "Alt"], code: /\d/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}` });
    const round = (binding) => [["pause_show_app_shortcut", {}], ["update_show_app_shortcut", { binding }], ["resume_show_app_shortcut", {}]];
    const calls = [...keys.flatMap((key) => round(bindingOf(key))), ...round({ modifiers: ["Meta"], code: "KeyK" })];
    const outcomes = await sendTogether(browser, calls);

    // Every earlier combination reaches the program in front. (One still grabbed would start a
    // capture, whose window takes the focus: xev is brought back before each.)
    const xev = await startXev();
    cleanups.push(() => xev.stop());
    for (const key of keys) {
      await xev.activate();
      await xdotool("key", `ctrl+alt+${key}`);
    }
    await waitFor(() => keys.every((key) => xev.pressed().includes(key)), {
      what: "every earlier combination to reach xev",
    }).catch((error) => {
      const swallowed = keys.filter((key) => !xev.pressed().includes(key));
      throw new Error(`${error.message}; Control+Alt+ ${swallowed.join(", ")} never came`);
    });

    // Each command did its whole work, none failed for another's half-done one.
    assert.deepEqual(outcomes.filter((outcome) => !outcome.ok), []);
    assert.deepEqual(await showAppBinding(browser), { code: "KeyK", modifiers: ["Meta"] });

    // And the binding that is current still captures.
    await capturesWith(browser, "super+k", "Captured by Super+K.");
  });


  it("follows a binding recorded in the Shortcuts section", async () => {
    const { browser } = await recordShowAppField();

    // Super+J pressed on the keyboard in the focused window; Tab commits the recording, which
    // saves a show-app binding at once.
    await xdotool("key", "super+j");
    await xdotool("key", "Tab");
    await waitFor(async () => (await showAppBinding(browser))?.code === "KeyJ", {
      what: "the stored show-app binding to be KeyJ",
    });
    assert.deepEqual(await showAppBinding(browser), { code: "KeyJ", modifiers: ["Meta"] });
    // The save did not take the focus away: the next field has it and records.
    await waitFor(
      () =>
        browser.execute(() => {
          const focused = document.activeElement;
          return focused?.getAttribute("aria-label") === "Improve" && focused.hasAttribute("data-recording");
        }),
      { what: "the Improve field to record after Tab" },
    );

    // With the window hidden, Super+J in another application brings it up with the selection.
    await capturesWith(browser, "super+j", "Captured by the new binding.");
  });

  it("ends a recording with its commit when another application takes the focus, and works there", async () => {
    const { browser } = await recordShowAppField();
    await xdotool("key", "super+j");
    await waitFor(
      () => browser.execute(() => document.querySelector('[data-analytics-label="Edit Show App Shortcut"] kbd:last-child')?.textContent === "J"),
      { what: "the field to show the recorded J" },
    );

    // Another application takes the focus while the field records (and the shortcut is paused).
    const source = await startClient({ appClass: "Notebook", selection: "Captured after leaving the field." });
    cleanups.push(() => source.stop());
    await source.activate();
    await waitFor(async () => (await showAppBinding(browser))?.code === "KeyJ", {
      what: "the recording to be committed when the window lost the focus",
    });
    // The system-wide shortcut is on again in the other application.
    await xdotool("key", "super+j");
    await waitFor(async () => (await inputText(browser)) === "Captured after leaving the field.", {
      what: "the text captured through the new binding from the other application",
    });
  });
});

