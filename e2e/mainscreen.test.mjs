// The main screen in the real window: text typed into the input, Enter on the page runs Improve
// against a loopback provider that speaks the chat-completions format, the answer shows with its
// tokens, Copy puts it on the clipboard and hides the window, and the history row is in the
// encrypted database. The response pane's scroll thumb stays inside its drawn track, which only
// a real layout shows. Arabic reads right to left in both panes and English left to right, and
// a long answer selected whole is copied whole by the user's own Control+C.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { clipboardText, holdClipboard, xdotool } from "./lib/client.mjs";
import { bridgeReady, invoke } from "./lib/page.mjs";
import { startProvider } from "./lib/provider.mjs";
import { clickHidingWindow, tab } from "./lib/screen.mjs";
import { databaseFile, isPlaintext } from "./lib/store.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

// Velmora with the OpenAI-style provider pointing at the loopback server and no notice covering
// the main screen, once the status line names that provider.
async function mainScreenWith(provider) {
  const app = await launchVelmora();
  cleanups.push(app.close);
  const { browser } = app;
  await bridgeReady(browser);
  await invoke(browser, "update_setting", {
    key: "openai",
    value: JSON.stringify({ api_url: provider.url, api_key: "e2e-key", model: "e2e-model" }),
  });
  await invoke(browser, "update_setting", { key: "model_selected", value: "openai" });
  await invoke(browser, "update_setting", { key: "ai_provider_setup_notice_pending", value: "false" });
  await browser.refresh();
  await bridgeReady(browser);
  await browser.$("textarea").waitForExist({ timeout: 10_000 });
  await waitFor(async () => (await browser.$('[data-testid="status-bar"]').getText()).includes("OpenAI"), {
    what: "the status line to name the active provider",
  });
  return app;
}

// Scrolls the response pane to its end and gives its rectangle with those of the indicator's
// track and thumb.
function scrollResponseToEnd() {
  const pane = document.querySelector('[data-testid="response-pane"]');
  pane.scrollTop = pane.scrollHeight;
  const thumb = pane.parentElement.querySelector('[data-testid="scroll-indicator-thumb"]');
  const box = (element) => {
    const { top, bottom } = element.getBoundingClientRect();
    return { top, bottom };
  };
  return {
    atEnd: pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1,
    pane: box(pane),
    track: thumb && box(thumb.parentElement),
    thumb: thumb && box(thumb),
  };
}

// Sends a capture of `text` and runs Improve on it; resolves once the answer's text is `answer`.
async function improveCapture(browser, text, answer) {
  await browser.execute(
    (text) => window.__velmora.event("selected-text", { text, app_name: "Scribe", app_icon: null, auto_run_last_action: false }),
    text,
  );
  await (await tab(browser, "improve")).click();
  await waitFor(
    () => browser.execute((length) => document.querySelector('[data-testid="response-pane"]').textContent.length === length, answer.length),
    { what: "the answer in the response pane", timeout: 30_000 },
  );
}

// How each pane lays out its text: its computed direction, and for each line of the answer named
// by its first and last word, whether the first is drawn right of the last (the line reads right
// to left). Null until the blocks holding those lines have been laid out: each is scrolled into
// view and gets its place at the next frame.
function paneLayout(lines) {
  const answer = document.querySelector('[data-testid="response-pane"] p');
  const texts = [];
  for (const walker = document.createTreeWalker(answer, NodeFilter.SHOW_TEXT); walker.nextNode(); ) texts.push(walker.currentNode);
  const wordBox = (word) => {
    const node = texts.find((text) => text.data.includes(word));
    const range = document.createRange();
    range.setStart(node, node.data.indexOf(word));
    range.setEnd(node, node.data.indexOf(word) + word.length);
    const box = range.getBoundingClientRect();
    if (box.width === 0) node.parentElement.scrollIntoView();
    return box;
  };
  const readsRightToLeft = lines.map(([first, last]) => {
    const [firstBox, lastBox] = [wordBox(first), wordBox(last)];
    return firstBox.width === 0 || lastBox.width === 0 ? null : firstBox.left > lastBox.right;
  });
  if (readsRightToLeft.includes(null)) return null;
  return {
    input: getComputedStyle(document.querySelector("textarea")).direction,
    answer: getComputedStyle(answer).direction,
    readsRightToLeft,
  };
}

const layoutOf = (browser, lines) => waitFor(() => browser.execute(paneLayout, lines), { what: "the answer's lines laid out" });

describe("main screen", () => {
  it("runs Improve on Enter, shows the answer, and Copy puts it on the clipboard and hides the window", async () => {
    const provider = await startProvider({
      fallback: { text: "Improved: helo wrld", promptTokens: 20, completionTokens: 7 },
    });
    cleanups.push(provider.stop);
    const app = await mainScreenWith(provider);
    const { browser, home } = app;
    const input = await browser.$("textarea");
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

    clickHidingWindow(browser.$("button=Copy"));
    await waitFor(async () => (await clipboardText()) === "Improved: helo wrld", { what: "the answer on the clipboard" });
    await waitFor(async () => (await windowsTitled(app.pid, "Velmora", { visibleOnly: true })).length === 0, {
      what: "the window to hide after Copy",
    });

    // The row lives in the encrypted file: it does not begin with SQLite's plain header.
    assert.equal(await isPlaintext(databaseFile(home)), false);
  });

  it("keeps the scroll thumb inside its track at the end of a long answer", async () => {
    const answer = Array.from({ length: 120 }, (_, line) => `Line ${line + 1} of a long answer.`).join("\n");
    const provider = await startProvider({ fallback: { text: answer } });
    cleanups.push(provider.stop);
    const { browser } = await mainScreenWith(provider);
    await browser.$("textarea").click();
    await browser.keys("long".split(""));
    await browser.$('[data-testid="status-bar"]').click();
    await browser.keys("Enter");
    await waitFor(async () => (await browser.$('[data-testid="response-pane"]').getText()).endsWith("Line 120 of a long answer."), {
      what: "the long answer in the response pane",
      timeout: 10_000,
    });

    // The thumb follows the scroll event a frame later: wait until it has come down to (or past)
    // the track's end.
    const { pane, track, thumb } = await waitFor(
      async () => {
        const geometry = await browser.execute(scrollResponseToEnd);
        return geometry.atEnd && geometry.thumb && geometry.thumb.bottom >= geometry.track.bottom - 1 && geometry;
      },
      { what: "the scroll thumb at the end of its track" },
    );
    const slack = 0.5;
    assert.ok(thumb.top >= track.top - slack, `thumb top ${thumb.top} above the track's ${track.top}`);
    assert.ok(thumb.bottom <= track.bottom + slack, `thumb bottom ${thumb.bottom} below the track's ${track.bottom}`);
    assert.ok(track.bottom <= pane.bottom + slack, `track bottom ${track.bottom} below the pane's ${pane.bottom}`);
  });

  it("lays Arabic out right to left in both panes and English left to right, line by line", async () => {
    // A mixed sentence: Arabic words around English words, a conjunction and Arabic-Indic digits.
    const arabic = "هذه جملة فيها English words و ١٢٣ في وسطها";
    const english = "This sentence has كلمات عربية and 123 in it";
    // A long answer in blocks: an English first line, then Arabic lines to its last, in the last block.
    const long = [
      "Title of a long answer in English",
      ...Array.from({ length: 2_000 }, (_, line) => `سطر عربي رقم ${line + 1} من الجواب`),
      "السطر الأخير من هذا للجواب",
    ].join("\n");
    const provider = await startProvider();
    cleanups.push(provider.stop);
    provider.script({ text: arabic }, { text: english }, { text: long });
    const { browser } = await mainScreenWith(provider);

    await improveCapture(browser, arabic, arabic);
    assert.deepEqual(await layoutOf(browser, [["هذه", "وسطها"]]), { input: "rtl", answer: "rtl", readsRightToLeft: [true] });
    await improveCapture(browser, english, english);
    assert.deepEqual(await layoutOf(browser, [["This", "it"]]), { input: "ltr", answer: "ltr", readsRightToLeft: [false] });
    // The answer's direction is its first line's; every line reads as its own writing does.
    await improveCapture(browser, english, long);
    assert.ok((await browser.execute(() => document.querySelectorAll('[data-testid="response-pane"] p > span').length)) > 2);
    assert.deepEqual(
      await layoutOf(browser, [
        ["Title", "English"],
        ["السطر", "للجواب"],
      ]),
      { input: "ltr", answer: "ltr", readsRightToLeft: [false, true] },
    );
  });

  it("copies a long answer selected whole, and with the page around it, whole on Control+C", async () => {
    const lines = Array.from({ length: 4_000 }, (_, line) => `Line ${line + 1} of a long answer, long enough to be laid out in blocks.`);
    const answer = lines.join("\n");
    const provider = await startProvider({ fallback: { text: answer } });
    cleanups.push(provider.stop);
    const app = await mainScreenWith(provider);
    const { browser } = app;
    await improveCapture(browser, "Make it long.", answer);
    const [windowId] = await windowsTitled(app.pid, "Velmora", { visibleOnly: true });

    // The user's own Control+C into the window: what reaches the clipboard in place of a text
    // held there before.
    const copyWithKeys = async () => {
      const release = await holdClipboard("held before the copy");
      cleanups.push(release);
      await xdotool("windowactivate", "--sync", windowId);
      await xdotool("key", "ctrl+c");
      return waitFor(async () => ((await clipboardText().catch(() => "held before the copy")) !== "held before the copy" ? clipboardText() : null), {
        what: "the copy on the clipboard",
      });
    };

    // The point before the answer's first character or after its last, scrolled into view. A
    // block scrolled into view is laid out at the next frame: its characters have a place only then.
    const pointAt = (atEnd) =>
      waitFor(
        () =>
          browser.execute((atEnd) => {
            const pane = document.querySelector('[data-testid="response-pane"]');
            pane.scrollTop = atEnd ? pane.scrollHeight : 0;
            const text = (atEnd ? pane.querySelector("p").lastChild : pane.querySelector("p").firstChild).firstChild;
            const range = document.createRange();
            range.setStart(text, atEnd ? text.length - 1 : 0);
            range.setEnd(text, atEnd ? text.length : 1);
            const box = range.getBoundingClientRect();
            const panes = pane.getBoundingClientRect();
            if (box.width === 0 || box.top < panes.top || box.bottom > panes.bottom) return null;
            return [String(Math.round(atEnd ? box.right + 3 : box.left + 1)), String(Math.round(box.top + box.height / 2))];
          }, atEnd),
        { what: `the answer's ${atEnd ? "last" : "first"} character in view` },
      );

    // The answer's element selected whole, as an assistive technology selects a text, while the
    // pane shows only its first lines (the blocks further on never laid out).
    await browser.execute(() => getSelection().selectAllChildren(document.querySelector('[data-testid="response-pane"] p')));
    const selected = await copyWithKeys();
    assert.equal(selected.length, answer.length);
    assert.ok(selected === answer, "the whole answer is copied exactly");

    // The mouse: a click before the first character, then, scrolled to the end, a Shift+click
    // after the last.
    await xdotool("windowactivate", "--sync", windowId);
    await xdotool("mousemove", "--window", windowId, ...(await pointAt(false)));
    await xdotool("click", "1");
    await xdotool("mousemove", "--window", windowId, ...(await pointAt(true)));
    await xdotool("keydown", "shift", "click", "1", "keyup", "shift");
    const dragged = await copyWithKeys();
    assert.equal(dragged.length, answer.length);
    assert.ok(dragged === answer, "the mouse's selection is copied exactly");

    // Control+A outside the input selects the whole page: the answer is in the copy whole, and the
    // status line after it.
    await browser.$('[data-testid="status-bar"]').click();
    await xdotool("key", "ctrl+a");
    const page = await copyWithKeys();
    assert.ok(page.includes(`${answer}\n`), "the whole answer is in the copy of the page");
    assert.match(page.slice(page.indexOf(answer) + answer.length), /input chars: 13/);
  });
});
