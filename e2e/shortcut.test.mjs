// A new show-app binding recorded in the Shortcuts section with the Super key (the Command key of
// this desktop): the system-wide shortcut follows it.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { startClient, xdotool } from "./lib/client.mjs";
import { invoke } from "./lib/page.mjs";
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

describe("the show-app shortcut", () => {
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
    await invoke(browser, "hide_window");
    const source = await startClient({ appClass: "Notebook", selection: "Captured by the new binding." });
    cleanups.push(() => source.stop());
    await source.activate();
    await xdotool("key", "super+j");
    await waitFor(async () => (await inputText(browser)) === "Captured by the new binding.", {
      what: "the text captured through the new binding",
    });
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

