// The road of one request, as a user travels it: text selected in another application, the
// show-app shortcut, the window with that text, an action against the provider (a loopback
// server playing the chat-completions format), the answer with its tokens and time, the history
// row in the encrypted file, and Insert pasting the answer back with the clipboard restored.
// Then the ways off that road: cancelling, a newer action, a refused connection, a provider
// error, the run on open and the one-time translate notice.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { clipboardText, startClient, xdotool } from "./lib/client.mjs";
import { bridgeReady, invoke } from "./lib/page.mjs";
import { refusedUrl, startProvider } from "./lib/provider.mjs";
import {
  button,
  clickHidingWindow,
  inputText,
  pressOutsideControls,
  sourceHeader,
  tab,
  waitForText,
} from "./lib/screen.mjs";
import { databaseFile, query } from "./lib/store.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, passphrase, providerSettings } from "./lib/velmora.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const improvePrompt =
  "You are a professional writing assistant. Analyze the following text and improve it.";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function provider() {
  const server = await startProvider();
  cleanups.push(() => server.stop());
  return server;
}

async function launch(options) {
  const app = await launchRoad(options);
  cleanups.push(() => app.close());
  return app;
}

async function client(options) {
  const started = await startClient(options);
  cleanups.push(() => started.stop());
  return started;
}

const history = (app) =>
  query(
    databaseFile(app.home),
    "SELECT ai_provider, model, request, response, tokens, time, accion FROM logs ORDER BY id;",
    { key: passphrase },
  );

const visibleWindows = (app) => windowsTitled(app.pid, "Velmora", { visibleOnly: true });

// Selects `text` in a new application named `appClass` and presses the show-app shortcut
// there (Super+K, the seeded Command+K), until the window holds the text.
async function capture(app, { appClass = "Scribe", text, clipboard } = {}) {
  const source = await client({ appClass, selection: text, clipboard });
  await source.activate();
  await xdotool("key", "super+k");
  await waitFor(async () => (await inputText(app.browser)) === text, {
    what: `the captured text ${JSON.stringify(text)} in the input`,
  });
  return source;
}

// Enter outside the input and the buttons runs the active action (Improve at first).
async function pressEnter(browser) {
  await pressOutsideControls(browser);
  await browser.keys("Enter");
}

describe("the road of one request", () => {
  it("carries a selection through Improve to the history and back into its application", async () => {
    const server = await provider();
    server.script({ text: " There is an error in this sentence. \n", promptTokens: 120, completionTokens: 8 });
    const app = await launch({ settings: providerSettings(server.url) });

    const scribe = await capture(app, {
      text: "Their is a error in this sentense.",
      clipboard: "what the user copied before",
    });
    await waitFor(async () => (await visibleWindows(app)).length === 1, { what: "the window to be up" });
    // The window's icon: openbox gives one to every window that has none of its own.
    assert.deepEqual(await sourceHeader(app.browser, "Scribe"), { nameShown: true, iconShown: true });

    await pressEnter(app.browser);
    const request = await server.request(0);
    assert.equal(request.path, "/v1/chat/completions");
    assert.equal(request.authorization, "Bearer sk-e2e");
    assert.equal(request.body.model, "gpt-e2e");
    const [message] = request.body.messages;
    assert.equal(message.role, "user");
    assert.ok(message.content.startsWith(improvePrompt), message.content);
    assert.ok(message.content.endsWith(":\nTheir is a error in this sentense."), message.content);

    await waitForText(app.browser, "There is an error in this sentence.");
    await waitForText(app.browser, /tokens:\s*128/);
    await waitForText(app.browser, /time:\s*(<1s|\d+s)/);

    const [row] = await waitFor(() => history(app).then((rows) => rows.length && rows), {
      what: "the history row in the encrypted file",
    });
    assert.deepEqual(row.slice(0, 5), [
      "OpenAI",
      "gpt-e2e",
      "Their is a error in this sentense.",
      "There is an error in this sentence.",
      128,
    ]);
    assert.match(row[5], /^\d+s$/);
    assert.equal(row[6], "improve");

    clickHidingWindow(button(app.browser, "Insert"));
    await waitFor(() => scribe.pasted().includes("There is an error in this sentence."), {
      what: "the answer pasted into Scribe",
    });
    assert.equal((await visibleWindows(app)).length, 0, "the window stayed up after Insert");
    await waitFor(async () => (await clipboardText()) === "what the user copied before", {
      what: "the clipboard text to be restored",
    });
  });

  it("runs the last action when the window opens on a capture", async () => {
    const server = await provider();
    const app = await launch({
      settings: { ...providerSettings(server.url), run_last_action_when_windows_opens: " TRUE " },
    });
    server.script({ text: "Captured and improved." });

    await capture(app, { text: "captured text" });
    assert.ok((await server.request(0)).body.messages[0].content.endsWith("\ncaptured text"));
    await waitForText(app.browser, "Captured and improved.");
  });

  it("cancels the request on the provider with Escape while it loads", async () => {
    const server = await provider();
    server.script({ hold: true });
    const app = await launch({ settings: providerSettings(server.url) });
    await capture(app, { text: "to be cancelled" });

    await pressEnter(app.browser);
    await server.request(0);
    await waitForText(app.browser, "Press Esc to cancel the request.");
    await app.browser.keys("Escape");

    await waitFor(() => server.requests[0].cancelled, { what: "the provider to see the request dropped" });
    await waitForText(app.browser, "Query cancelled by user.");
    assert.equal((await visibleWindows(app)).length, 1, "Escape while loading hides nothing");
    assert.deepEqual(await history(app), []);
  });

  it("drops a slow answer when a newer action starts, and shows only the newer one", async () => {
    const server = await provider();
    server.script({ hold: true }, { text: "Rephrased at once." });
    const app = await launch({ settings: providerSettings(server.url) });
    await capture(app, { text: "slow and then newer" });

    await pressEnter(app.browser);
    await server.request(0);
    // Rephrase's own key (Command+R) while Improve is still waiting.
    await app.browser.keys(["Meta", "r"]);
    const newer = await server.request(1);
    assert.ok(newer.body.messages[0].content.startsWith("You are a professional writing assistant. Rephrase"));

    await waitFor(() => server.requests[0].cancelled, { what: "the slow request to be dropped" });
    await waitForText(app.browser, "Rephrased at once.");
    server.release(0, { text: "Too late." });
    const rows = await waitFor(() => history(app).then((r) => r.length && r), { what: "the history row" });
    assert.deepEqual(rows.map((r) => [r[3], r[6]]), [["Rephrased at once.", "rephrase"]]);
    assert.doesNotMatch(await app.browser.execute(() => document.body.innerText), /Too late\./);
  });

  it("answers the action posted last when six are posted at once, round after round", async () => {
    const server = await provider();
    const app = await launch({ settings: providerSettings(server.url) });
    await bridgeReady(app.browser);
    for (let round = 0; round < 20; round += 1) {
      const replies = await app.browser.executeAsync((round, done) => {
        const bridge = window.__velmora;
        const reply = bridge.reply;
        const ids = [1, 2, 3, 4, 5, 6].map((n) => 5_000_000 + round * 10 + n);
        const answers = {};
        const timer = setTimeout(() => done({ unanswered: ids.filter((id) => !(id in answers)) }), 10_000);
        bridge.reply = (id, ok, value) => {
          if (!ids.includes(id)) return reply(id, ok, value);
          answers[id] = { ok, value };
          if (Object.keys(answers).length < ids.length) return;
          bridge.reply = reply;
          clearTimeout(timer);
          done(ids.map((n) => answers[n]));
        };
        for (const id of ids) {
          const message = { id, cmd: "improve_text", args: { text: `round ${round}, action ${id % 10}` } };
          window.webkit.messageHandlers.velmora.postMessage(JSON.stringify(message));
        }
      }, round);
      assert.ok(Array.isArray(replies), `round ${round}: ${JSON.stringify(replies)}`);
      assert.equal(replies[5].ok, true, `round ${round}: ${JSON.stringify(replies)}`);
      assert.equal(replies[5].value.text, "Answer from the loopback provider.");
      for (const earlier of replies.slice(0, 5)) {
        assert.ok(earlier.ok || earlier.value === "REQUEST_CANCELLED", `round ${round}: ${JSON.stringify(earlier)}`);
      }
    }
  });

  it("shows why a refused connection failed, without the request's URL", async () => {
    const url = await refusedUrl();
    const app = await launch({ settings: providerSettings(url) });
    await capture(app, { text: "nobody listens" });

    await pressEnter(app.browser);
    await waitForText(app.browser, "HTTP request failed: ");
    const shown = await app.browser.execute(() => document.body.innerText);
    assert.ok(!shown.includes(url) && !shown.includes("/v1/chat/completions"), shown);
    assert.deepEqual(await history(app), []);
  });

  it("shows the provider's error.message of a 401 answer", async () => {
    const server = await provider();
    server.script({ status: 401, body: { error: { message: "  Incorrect API key provided.  ", type: "invalid_request_error" } } });
    const app = await launch({ settings: providerSettings(server.url, { key: "sk-wrong" }) });
    await capture(app, { text: "with a wrong key" });

    await pressEnter(app.browser);
    assert.equal((await server.request(0)).authorization, "Bearer sk-wrong");
    await waitForText(app.browser, "Incorrect API key provided.");
    assert.deepEqual(await history(app), []);
  });

  it("explains the translate prompt once, on the first click of Translate", async () => {
    const server = await provider();
    server.script({ text: "Texto traducido." });
    const app = await launch({ settings: providerSettings(server.url) });
    await capture(app, { text: "Text to translate." });

    await (await tab(app.browser, "translate")).click();
    await waitForText(app.browser, "Translate Prompt Setup");
    assert.equal(await invoke(app.browser, "get_setting", { key: "translate_first_click_notice_pending" }), "false");
    assert.equal(server.requests.length, 0, "the notice's click ran the action");

    // A press on the overlay beside the dialog closes it.
    await app.browser.action("pointer").move({ x: 5, y: 5 }).down().up().perform();
    await waitFor(async () => !(await app.browser.execute(() => document.body.innerText.includes("Translate Prompt Setup"))), {
      what: "the notice to close",
    });
    await (await tab(app.browser, "translate")).click();
    assert.ok((await server.request(0)).body.messages[0].content.startsWith("You are a professional translator."));
    await waitForText(app.browser, "Texto traducido.");
  });
});
