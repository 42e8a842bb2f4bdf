// A new show-app binding recorded in the Shortcuts section with the Super key (the Command key of
// this desktop): the system-wide shortcut follows it.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { startClient, xdotool } from "./lib/client.mjs";
import { invoke } from "./lib/page.mjs";
import { refusedUrl } from "./lib/provider.mjs";
import { inputText } from "./lib/screen.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function click(browser, selector, what) {
  const element = await waitFor(async () => {
    const found = await browser.$(selector);
    return (await found.isClickable()) && found;
  }, { what });
  await element.click();
}

const showAppBinding = async (browser) =>
  JSON.parse(await invoke(browser, "get_setting", { key: "shortcuts" })).showApp;

describe("the show-app shortcut", () => {
  it("follows a binding recorded in the Shortcuts section", async () => {
    // A provider key is set, so no setup notice covers the main screen.
    const app = await launchRoad({ settings: providerSettings(await refusedUrl()) });
    cleanups.push(() => app.close());
    const { browser } = app;

    await click(browser, 'button[data-analytics-label="Open Settings"]', "the settings button");
    await click(browser, 'button[data-analytics-label="Shortcuts"]', "the Shortcuts section tab");
    await click(browser, 'button[data-analytics-label="Edit Show App Shortcut"]', "the show-app field");

    // Super+J pressed on the keyboard in the focused window; Tab commits the recording, which
    // saves a show-app binding at once.
    await xdotool("key", "super+j");
    await xdotool("key", "Tab");
    await waitFor(async () => (await showAppBinding(browser))?.code === "KeyJ", {
      what: "the stored show-app binding to be KeyJ",
    });
    assert.deepEqual(await showAppBinding(browser), { code: "KeyJ", modifiers: ["Meta"] });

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
});
