// The settings screen in the real window: the language relabels the page, a provider configured
// and chosen there answers an action on the main screen, the actions are reordered by keyboard
// and pointer, a history row loads back into it, and at the desktop's larger text the page keeps
// the room it was laid out for.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { launchVelmora } from "./lib/app.mjs";
import { xdotool } from "./lib/client.mjs";
import { invoke } from "./lib/page.mjs";
import { startProvider } from "./lib/provider.mjs";
import { clickWhenReady } from "./lib/screen.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import { startXsettings, windowSize, windowsTitled } from "./lib/x11.mjs";

let running = [];
let servers = [];

afterEach(async () => {
  await Promise.all(running.map((app) => app.close()));
  running = [];
  await Promise.all(servers.map((server) => server.stop()));
  servers = [];
});

// A fresh HOME has no provider key, so the page first presents the provider-setup notice.
async function launchOnMainScreen() {
  const app = await launchVelmora();
  running.push(app);
  await click(app.browser, 'button[data-analytics-label="Dismiss AI Providers Setup"]', "the provider-setup notice", 15_000);
  await waitFor(() => app.browser.$('button[data-analytics-label="Open Settings"]').isExisting(), { what: "the main screen" });
  return app;
}

const click = (browser, selector, what, timeout = 15_000) => clickWhenReady(browser, selector, what, timeout);

async function openSettingsSection(browser, analyticsLabel) {
  await click(browser, 'button[data-analytics-label="Open Settings"]', "the settings button");
  await click(browser, `button[data-analytics-label="${analyticsLabel}"]`, `the ${analyticsLabel} section tab`);
}

const text = (browser, selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);


describe("settings", () => {
  it("relabels the page in German when the language changes, and stores it", async () => {
    const { browser } = await launchOnMainScreen();
    await openSettingsSection(browser, "General");
    await click(browser, 'button[data-analytics-label="Open Language Dropdown"]', "the language menu");
    await click(browser, 'button[data-analytics-label="Select Language German"]', "Deutsch in the menu");

    await waitFor(async () => (await text(browser, 'button[data-analytics-label="General"]')) === "Allgemein", {
      what: "the General tab to read Allgemein",
    });
    assert.equal(await text(browser, 'button[data-analytics-label="AI Providers"]'), "KI-Anbieter");
    assert.equal(await invoke(browser, "get_setting", { key: "language" }), "de");
  });

  it("an OpenAI configuration set and chosen in AI Providers answers Improve on the main screen", async () => {
    const provider = await startProvider({
      fallback: { text: "This sentence has no errors.", promptTokens: 12, completionTokens: 6 },
    });
    servers.push(provider);
    const { browser } = await launchOnMainScreen();
    await openSettingsSection(browser, "AI Providers");
    await click(browser, 'button[data-analytics-label="Select Provider OpenAI"]', "the OpenAI tab");

    const fields = { "https://...": provider.url, "Enter API key": "sk-e2e", "Model name": "gpt-e2e" };
    for (const [placeholder, value] of Object.entries(fields)) {
      const field = await browser.$(`input[placeholder="${placeholder}"]`);
      await waitFor(() => field.isEnabled(), { what: `the field ${placeholder}` });
      await field.clearValue();
      await field.setValue(value);
    }
    await click(browser, 'button[data-analytics-label="Update Provider Settings"]', "Update");
    await waitFor(async () => (await text(browser, '[role="status"]')) === "Provider settings updated.", {
      what: "the providers to be written",
    });
    await click(browser, 'button[data-analytics-label="Use Provider OpenAI"]', "Use this provider");
    await waitFor(async () => (await invoke(browser, "get_setting", { key: "model_selected" })) === "openai", {
      what: "OpenAI to become the active provider",
    });

    await click(browser, 'button[data-analytics-label="Back To Main Screen"]', "the back button");
    const input = await browser.$("textarea");
    await waitFor(() => input.isExisting(), { what: "the main input" });
    await input.setValue("This sentense has erors.");
    await click(browser, 'button[data-tab="improve"]', "the Improve tab");

    await waitFor(
      () => browser.execute(() => document.body.textContent.includes("This sentence has no errors.")),
      { what: "the provider's answer on the main screen", timeout: 15_000 },
    );
    assert.equal(provider.requests.length, 1);
    assert.equal(provider.requests[0].path, "/v1/chat/completions");
    assert.equal(provider.requests[0].authorization, "Bearer sk-e2e");
    assert.equal(provider.requests[0].body.model, "gpt-e2e");
    assert.match(JSON.stringify(provider.requests[0].body.messages), /This sentense has erors\./);
  });

  it("reorders the actions with the keyboard and by dragging a handle, and stores each order", async () => {
    const { browser } = await launchOnMainScreen();
    await openSettingsSection(browser, "Actions");
    const handle = 'button[aria-label="Move Improve"]';
    await waitFor(() => browser.$(handle).isClickable(), { what: "the Improve row's handle" });
    const storedOrder = async () =>
      JSON.parse((await invoke(browser, "get_setting", { key: "action_preferences" })) ?? "{}").orderedActionIds;
    const untilStored = (order, what) =>
      waitFor(async () => JSON.stringify(await storedOrder()) === JSON.stringify(order), { what });

    // The page has handled what came before once it has drawn two frames since: keys and moves
    // go on only then, so that none arrives before the drag is ready for it on a busy machine.
    const twoFrames = () => browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const lifted = () =>
      waitFor(async () => (await browser.$$('input[aria-label="Toggle Improve"]')).length === 2, {
        what: "the row to be lifted",
      });

    // Keyboard: pick Improve up, move it two places down, drop it; the handle keeps the focus.
    await browser.execute((s) => document.querySelector(s).focus(), handle);
    await browser.keys("Enter");
    await lifted();
    for (const key of ["ArrowDown", "ArrowDown", "Enter"]) {
      await twoFrames();
      await browser.keys(key);
    }
    await untilStored(["translate", "rephrase", "improve", "fix_spelling"], "Improve stored in third place");
    assert.equal(await browser.execute(() => document.activeElement?.getAttribute("aria-label")), "Move Improve");
    // The lifted copy glides back into the list after a drop; a new drag starts once it is gone.
    await waitFor(async () => (await browser.$$('input[aria-label="Toggle Improve"]')).length === 1, {
      what: "the lifted copy of the dropped row to leave",
    });

    // Pointer: press Improve's handle and carry it two rows up, past the 4 px threshold; the
    // button is let go once the row is lifted and the moves are handled.
    const pitch = await browser.execute(() => {
      const [a, b] = [...document.querySelectorAll('button[aria-label^="Move "]')];
      return b.getBoundingClientRect().top - a.getBoundingClientRect().top;
    });
    const mouse = { id: "drag", parameters: { pointerType: "mouse" } };
    await browser
      .action("pointer", mouse)
      .move({ origin: await browser.$(handle) })
      .down()
      .move({ origin: "pointer", x: 0, y: -10, duration: 100 })
      .move({ origin: "pointer", x: 0, y: 10 - 2 * pitch, duration: 300 })
      .perform(true);
    await lifted();
    await twoFrames();
    await browser.action("pointer", mouse).up().perform();
    await untilStored(["improve", "translate", "rephrase", "fix_spelling"], "Improve stored back in first place");
  });

  it("loads a history row into the main screen", async () => {
    const { browser } = await launchOnMainScreen();
    await invoke(browser, "insert_log", {
      request: "Helo wrld",
      response: "Hello world",
      tokens: 7,
      time: "4s",
      accion: "fix_spelling",
    });
    await openSettingsSection(browser, "History");
    await click(browser, 'button[data-analytics-label="Load History Entry"]', "the Load button of the row");

    const input = await browser.$("textarea");
    await waitFor(async () => (await input.isExisting()) && (await input.getValue()) === "Helo wrld", {
      what: "the request in the main input",
    });
    assert.ok(await browser.execute(() => document.body.textContent.includes("Hello world")));
  });

  it("the provider-setup notice and History fit the window, History with every row's Load and Delete in view", async () => {
    const app = await launchVelmora();
    running.push(app);
    const { browser } = app;
    const notice = await browser.$('button[data-analytics-label="Dismiss AI Providers Setup"]');
    await notice.waitForExist({ timeout: 15_000 });
    const overflow = await browser.execute(() => {
      const scroller = document.querySelector("#root .always-scrollbar");
      return { height: window.innerHeight, client: scroller.clientHeight, scroll: scroller.scrollHeight };
    });
    assert.equal(overflow.height, 500);
    assert.ok(overflow.scroll <= overflow.client, `the notice scrolls: ${JSON.stringify(overflow)}`);
    await click(browser, 'button[data-analytics-label="Dismiss AI Providers Setup"]', "the provider-setup notice");
    // The native side labels the keys the Linux way in its own window.
    assert.equal(await browser.$('[data-tab="improve"]').getAttribute("title"), "Improve (Super+I)");
    await invoke(browser, "update_setting", {
      key: "openai",
      value: JSON.stringify({ api_url: "http://127.0.0.1:9/", api_key: "", model: "gpt-4o-mini-2024-07-18-preview-long" }),
    });
    await invoke(browser, "update_setting", { key: "model_selected", value: "openai" });
    const long = "A request long enough to be cut in its cell, ".repeat(6);
    for (const accion of ["fix_spelling", "improve"]) {
      await invoke(browser, "insert_log", { request: long, response: long, tokens: 12345, time: "12s", accion });
    }
    await openSettingsSection(browser, "History");
    await waitFor(() => browser.$$('button[data-analytics-label="Delete History Entry"]').length.then((n) => n === 2), {
      what: "the two history rows",
    });

    const layout = await browser.execute(() => {
      const box = (element) => element.getBoundingClientRect();
      const table = document.querySelector("table");
      const buttons = [...document.querySelectorAll('[data-analytics-label$="History Entry"]')].map(box);
      const request = box(document.querySelector("tbody tr td:nth-child(8)"));
      return {
        windowWidth: window.innerWidth,
        innerWidth: document.documentElement.clientWidth,
        tableWidth: box(table).width,
        scroller: { client: table.parentElement.clientWidth, scroll: table.parentElement.scrollWidth },
        buttonsRight: Math.max(...buttons.map((b) => b.right)),
        buttonsLeft: Math.min(...buttons.map((b) => b.left)),
        requestWidth: request.width,
      };
    });
    assert.equal(layout.windowWidth, 900);
    assert.ok(layout.scroller.scroll <= layout.scroller.client, `the table scrolls sideways: ${JSON.stringify(layout)}`);
    assert.ok(layout.buttonsLeft >= 0 && layout.buttonsRight <= layout.innerWidth, `buttons off screen: ${JSON.stringify(layout)}`);
    // Request and Response get a useful share of the width, not about 12 characters.
    assert.ok(layout.requestWidth >= 130, `the Request cell is ${layout.requestWidth} px wide`);
  });
});

describe("the desktop's larger text", () => {
  const pageSize = (browser) => browser.execute(() => [window.innerWidth, window.innerHeight]);
  const near = (size, [width, height]) => Math.abs(size[0] - width) <= 1 && Math.abs(size[1] - height) <= 1;

  // Waits until the page has `page` of its own units and the window `window` screen pixels.
  async function sizesToBe(app, windowId, page, window) {
    let seen;
    await waitFor(
      async () => {
        seen = { page: await pageSize(app.browser), window: await windowSize(windowId) };
        return near(seen.page, page) && near(seen.window, window);
      },
      { what: `a page of ${page.join(" × ")} in a window of ${window.join(" × ")}` },
    ).catch((error) => {
      throw new Error(`${error.message}; it had ${JSON.stringify(seen)}`);
    });
  }

  // A click with the real pointer on the middle of the control, which the zoomed page shows at
  // `scale` times its own coordinates (the driver's own clicks do not know the zoom).
  async function clickAt(app, windowId, scale, selector) {
    const centre = await waitFor(
      () =>
        app.browser.execute((selector) => {
          const box = document.querySelector(selector)?.getBoundingClientRect();
          return box && box.width > 0 && [box.x + box.width / 2, box.y + box.height / 2];
        }, selector),
      { what: selector },
    );
    await xdotool("mousemove", "--window", windowId, ...centre.map((at) => String(Math.round(at * scale))));
    await xdotool("click", "1");
  }

  it("gives the page the room it was laid out for at 1.25, in every mode, and follows a change to 1.5", async (t) => {
    const xsettings = await startXsettings({ textScale: 1.25 });
    t.after(() => xsettings.stop());
    // A provider with a key: no setup notice over the main screen.
    const app = await launchRoad({ settings: providerSettings("http://127.0.0.1:9/") });
    running.push(app);
    const [id] = await waitFor(() => windowsTitled(app.pid, "Velmora", { visibleOnly: true }).then((ids) => ids.length && ids), {
      what: "the window",
    });
    await sizesToBe(app, id, [900, 500], [1125, 625]);

    await clickAt(app, id, 1.25, 'button[data-analytics-label="Open Settings"]');
    await clickAt(app, id, 1.25, 'button[data-analytics-label="About"]');
    await sizesToBe(app, id, [900, 570], [1125, 713]);
    await clickAt(app, id, 1.25, 'button[data-analytics-label="Shortcuts"]');
    await sizesToBe(app, id, [900, 710], [1125, 888]);
    await xdotool("key", "Escape");
    await sizesToBe(app, id, [900, 500], [1125, 625]);

    // The user turns the text up while Velmora runs.
    await xsettings.setTextScale(1.5);
    await sizesToBe(app, id, [900, 500], [1350, 750]);
  });
});
