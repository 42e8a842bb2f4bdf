// The capture road on a real X display: text selected in another application (the PRIMARY
// selection of a small X client) reaches the page with the application's name and icon when the
// show-app shortcut is pressed; Insert's paste lands in that application; a combination held by another
// client cannot become the shortcut, and the old one keeps working.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { startClient, xdotool } from "./lib/client.mjs";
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
});
