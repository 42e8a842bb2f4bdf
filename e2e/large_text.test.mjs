// Large texts on the real road: 5 MiB selected in Mousepad (select all, which GTK hands out in
// pieces) reaches the input pane whole and byte for byte; a large answer reaches the response pane
// whole; and while a large answer is still on its way, Escape cancels it. How fast each goes is
// bench/large_text.mjs's business; these only check what arrives.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { createServer } from "node:http";
import { afterEach, describe, it } from "node:test";
import { xdotool } from "./lib/client.mjs";
import { mousepadWithSelection } from "./lib/mousepad.mjs";
import { prose } from "./lib/prose.mjs";
import { startProvider } from "./lib/provider.mjs";
import { tab, waitForText } from "./lib/screen.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import { waitFor } from "./lib/wait.mjs";

const MiB = 1024 * 1024;
// Laying out megabytes takes this engine seconds, many more on a busy machine.
const largeTimeout = 120_000;

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function launch(url) {
  const app = await launchRoad({ settings: providerSettings(url) });
  cleanups.push(() => app.close());
  return app;
}

const sha256 = (text) => createHash("sha256").update(text, "utf8").digest("hex");

// The SHA-256 of a text in the page, with its length in UTF-16 units, read by `read` there.
function pageDigest(browser, read) {
  return browser.executeAsync(async (read, done) => {
    const text = new Function(`return ${read}`)();
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    done({ length: text.length, sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("") });
  }, read);
}

const inputLength = (browser) => browser.execute(() => document.querySelector("textarea")?.value.length ?? -1);
const responseLength = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="response-pane"]')?.textContent.length ?? -1);

describe("large texts", () => {
  it("brings 5 MiB selected in Mousepad to the input whole and exactly", async () => {
    const provider = await startProvider();
    cleanups.push(() => provider.stop());
    const { browser } = await launch(provider.url);
    const text = prose(5 * MiB, 3);
    const mousepad = await mousepadWithSelection(text);
    cleanups.push(() => mousepad.stop());

    await mousepad.activate();
    await xdotool("key", "super+k");
    await waitFor(async () => (await inputLength(browser)) === text.length, {
      what: "the 5 MiB selection in the input",
      timeout: largeTimeout,
      interval: 500,
    });
    assert.deepEqual(await pageDigest(browser, 'document.querySelector("textarea").value'), {
      length: text.length,
      sha256: sha256(text),
    });
    await waitForText(browser, "Mousepad", { what: "the source application's name" });
  });

  it("shows a large answer whole", async () => {
    const answer = prose(4 * MiB, 4);
    const provider = await startProvider({ fallback: { text: answer, promptTokens: 3, completionTokens: 5 } });
    cleanups.push(() => provider.stop());
    const { browser } = await launch(provider.url);
    await browser.execute(() =>
      window.__velmora.event("selected-text", { text: "Improve me.", app_name: "Scribe", app_icon: null, auto_run_last_action: false }),
    );
    await (await tab(browser, "improve")).click();
    await waitFor(async () => (await responseLength(browser)) === answer.length, {
      what: "the whole answer in the response pane",
      timeout: largeTimeout,
      interval: 500,
    });
    assert.deepEqual(await pageDigest(browser, 'document.querySelector(\'[data-testid="response-pane"]\').textContent'), {
      length: answer.length,
      sha256: sha256(answer),
    });
    await waitForText(browser, /tokens:\s*8/);
  });

  it("cancels a large answer on Escape while it is still arriving", async () => {
    // Half of a 20 MiB answer, then nothing more until the client gives up.
    const body = JSON.stringify({
      choices: [{ index: 0, message: { role: "assistant", content: prose(20 * MiB, 2) } }],
      usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 },
    });
    let halfSent = false;
    let dropped = false;
    const server = createServer(async (request, response) => {
      for await (const chunk of request) void chunk;
      response.on("close", () => (dropped = !response.writableEnded));
      response.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
      response.write(body.slice(0, body.length / 2), () => (halfSent = true));
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    cleanups.push(() => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    });
    const { browser } = await launch(`http://127.0.0.1:${server.address().port}/v1/chat/completions`);
    await browser.execute(() =>
      window.__velmora.event("selected-text", { text: "Improve me.", app_name: "Scribe", app_icon: null, auto_run_last_action: false }),
    );
    await (await tab(browser, "improve")).click();
    await waitFor(() => halfSent, { what: "half of the answer to be sent" });
    await waitForText(browser, "Press Esc to cancel");
    await browser.keys("Escape");
    await waitForText(browser, "Query cancelled by user.");
    await waitFor(() => dropped, { what: "the connection to the provider to be dropped" });
  });
});
