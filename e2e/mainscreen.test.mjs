// The main screen in the real window: text typed into the input, Enter on the page runs Improve
// against a loopback provider that speaks the chat-completions format, the answer shows with its
// tokens, Copy puts it on the clipboard and hides the window, and the history row is in the
// encrypted database.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { clipboardText } from "./lib/client.mjs";
import { bridgeReady, invoke } from "./lib/page.mjs";
import { startProvider } from "./lib/provider.mjs";
import { databaseFile, isPlaintext } from "./lib/store.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

describe("main screen", () => {
  it("runs Improve on Enter, shows the answer, and Copy puts it on the clipboard and hides the window", async () => {
    const provider = await startProvider({
      fallback: { text: "Improved: helo wrld", promptTokens: 20, completionTokens: 7 },
    });
    cleanups.push(provider.stop);
    const app = await launchVelmora();
    cleanups.push(app.close);
    const { browser, home } = app;
    await bridgeReady(browser);

    // The OpenAI-style provider points at the loopback server; no notice covers the main screen.
    await invoke(browser, "update_setting", {
      key: "openai",
      value: JSON.stringify({ api_url: provider.url, api_key: "e2e-key", model: "e2e-model" }),
    });
    await invoke(browser, "update_setting", { key: "model_selected", value: "openai" });
    await invoke(browser, "update_setting", { key: "ai_provider_setup_notice_pending", value: "false" });
    await browser.refresh();
    await bridgeReady(browser);

    const input = await browser.$("textarea");
    await input.waitForExist({ timeout: 10_000 });
    await waitFor(async () => (await browser.$('[data-testid="status-bar"]').getText()).includes("OpenAI"), {
      what: "the status line to name the active provider",
    });
    await input.click();
    await browser.keys("helo wrld".split(""));
    assert.equal(await input.getValue(), "helo wrld");

    // Enter in the input makes a new line; on the page background it runs the highlighted action.
    await browser.$('[data-testid="status-bar"]').click();
    await browser.keys("Enter");

    const responsePane = await browser.$('[data-testid="response-pane"]');
    await waitFor(async () => (await responsePane.getText()) === "Improved: helo wrld", {
      what: "the loopback provider's answer in the response pane",
      timeout: 10_000,
    });
    const status = await browser.$('[data-testid="status-bar"]').getText();
    assert.match(status, /tokens:\s*27/);
    assert.match(status, /model:\s*e2e-model/);

    assert.equal(provider.requests.length, 1);
    assert.equal(provider.requests[0].authorization, "Bearer e2e-key");
    assert.equal(provider.requests[0].body.model, "e2e-model");

    // insert_log is not waited for by the page: poll for the row.
    const [row] = await waitFor(() => invoke(browser, "get_logs", { limit: 10 }).then((rows) => rows.length && rows), {
      what: "the history row",
    });
    assert.deepEqual(
      { request: row.request, response: row.response, tokens: row.tokens, accion: row.accion, ai_provider: row.ai_provider },
      { request: "helo wrld", response: "Improved: helo wrld", tokens: 27, accion: "improve", ai_provider: "OpenAI" },
    );

    // The click hides the window, so the driver may not see the click finish; it is not waited
    // for, and the clipboard and the window are watched from outside the page instead.
    browser
      .$("button=Copy")
      .click()
      .catch(() => {});
    await waitFor(async () => (await clipboardText()) === "Improved: helo wrld", { what: "the answer on the clipboard" });
    await waitFor(async () => (await windowsTitled(app.pid, "Velmora", { visibleOnly: true })).length === 0, {
      what: "the window to hide after Copy",
    });

    // The row lives in the encrypted file: it does not begin with SQLite's plain header.
    assert.equal(await isPlaintext(databaseFile(home)), false);
  });
});
