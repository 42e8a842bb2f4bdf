// The main screen in the real window: text typed into the input, Enter on the page runs Improve
// against a loopback provider that speaks the chat-completions format, the answer shows with its
// tokens, Copy puts it on the clipboard and hides the window, and the history row is in the
// encrypted database.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { once } from "node:events";
import { open } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { invoke } from "./lib/page.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const run = promisify(execFile);

async function pageReady(browser) {
  await waitFor(() => browser.execute(() => typeof window.__velmora?.reply === "function"), {
    what: "the page's bridge",
    timeout: 10_000,
  });
}

// A chat-completions endpoint on 127.0.0.1 that answers every request with "Improved: " and the
// prompt's last line, and records what it was sent.
async function startLoopbackProvider() {
  const requests = [];
  const server = createServer(async (request, response) => {
    let body = "";
    for await (const chunk of request) body += chunk;
    const json = JSON.parse(body);
    requests.push({ url: request.url, authorization: request.headers.authorization, body: json });
    const prompt = json.messages.at(-1).content;
    const lastLine = prompt.trim().split("\n").at(-1);
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(
      JSON.stringify({
        choices: [{ message: { role: "assistant", content: `Improved: ${lastLine}` } }],
        usage: { prompt_tokens: 20, completion_tokens: 7, total_tokens: 27 },
      }),
    );
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}/v1/chat/completions`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function clipboardText() {
  const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"]);
  return stdout;
}

async function fileHeader(file) {
  const handle = await open(file, "r");
  try {
    const { buffer } = await handle.read(Buffer.alloc(16), 0, 16, 0);
    return buffer;
  } finally {
    await handle.close();
  }
}

const cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

describe("main screen", () => {
  it("runs Improve on Enter, shows the answer, and Copy puts it on the clipboard and hides the window", async () => {
    const provider = await startLoopbackProvider();
    cleanups.push(provider.close);
    const app = await launchVelmora();
    cleanups.push(app.close);
    const { browser, home } = app;
    await pageReady(browser);

    // The OpenAI-style provider points at the loopback server; no notice covers the main screen.
    await invoke(browser, "update_setting", {
      key: "openai",
      value: JSON.stringify({ api_url: provider.url, api_key: "e2e-key", model: "e2e-model" }),
    });
    await invoke(browser, "update_setting", { key: "model_selected", value: "openai" });
    await invoke(browser, "update_setting", { key: "ai_provider_setup_notice_pending", value: "false" });
    await browser.refresh();
    await pageReady(browser);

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
    const header = await fileHeader(path.join(home, ".velmora/velmora.db"));
    assert.notEqual(header.toString("latin1"), "SQLite format 3\0");
  });
});
