// The tray's items and the first greeting, as the user meets them: "Show Velmora" brings the
// closed or minimized window back, focused, on the main screen, and runs the last action again
// when the user asked for that; "Settings" brings it back on the settings screen at the section
// chosen last; a fresh HOME greets the user once with the provider-setup notice.
import assert from "node:assert/strict";
import { access, mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { isAlive, spawnVelmora } from "./lib/app.mjs";
import { invoke, recordEvents } from "./lib/page.mjs";
import { startProvider } from "./lib/provider.mjs";
import { clickWhenReady, waitForText } from "./lib/screen.mjs";
import { trayItemOf, trayOf } from "./lib/tray.mjs";
import { waitFor } from "./lib/wait.mjs";
import { launchRoad, providerSettings } from "./lib/velmora.mjs";
import {
  activeWindow,
  closeUntilHidden,
  minimize,
  pressKeys,
  startStatusNotifierHost,
  visiblePopupMenus,
  windowsTitled,
} from "./lib/x11.mjs";

const title = "Velmora";
// On a loaded machine a show, a focus hand-over or a first render can take seconds.
const slow = 20_000;
const noNotice = { ai_provider_setup_notice_pending: "false" };
const sections = ["General", "AI Providers", "Actions", "History", "Shortcuts", "About"];
const rephrasePrompt = "You are a professional writing assistant. Rephrase";
const improvePrompt = "You are a professional writing assistant. Analyze the following text and improve it.";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function launch(options) {
  const app = await launchRoad(options);
  cleanups.push(() => app.close());
  return app;
}

async function provider() {
  const server = await startProvider();
  cleanups.push(() => server.stop());
  return server;
}

const visibleWindows = (app) => windowsTitled(app.pid, title, { visibleOnly: true });

// Waits until the window is mapped, the window manager's active window, and the page has the focus.
async function inFront(app) {
  return waitFor(
    async () => {
      const [id] = await visibleWindows(app);
      if (id === undefined || id !== (await activeWindow().catch(() => ""))) return false;
      return (await app.browser.execute(() => document.hasFocus())) && id;
    },
    { what: "the window to be shown and focused", timeout: slow },
  );
}

// Which view the page shows: "main" (input and tab bar), "settings" (the section tabs with the
// one chosen) or "notice".
const view = (browser) =>
  browser.execute(() => {
    const settingsTabs = [...document.querySelectorAll("nav button[data-analytics-label]")];
    if (settingsTabs.length) {
      return {
        view: "settings",
        sections: settingsTabs.map((button) => {
          const box = button.getBoundingClientRect();
          const onScreen = box.width > 0 && box.height > 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight;
          return { label: button.innerText.trim(), onScreen };
        }),
        chosen: settingsTabs.find((button) => button.getAttribute("aria-pressed") === "true")?.innerText.trim(),
      };
    }
    if (document.querySelector('button[data-analytics-label="Dismiss AI Providers Setup"]')) return { view: "notice" };
    if (document.querySelector("textarea") && document.querySelector("[data-tab]")) return { view: "main" };
    return { view: "none" };
  });

const waitForView = (browser, name) =>
  waitFor(async () => {
    const shown = await view(browser);
    return shown.view === name && shown;
  }, { what: `the ${name} view`, timeout: slow });

async function assertSettingsAt(browser, section) {
  const shown = await waitForView(browser, "settings");
  assert.deepEqual(shown.sections, sections.map((label) => ({ label, onScreen: true })));
  assert.equal(shown.chosen, section);
}

// The payloads of the events of `name` recorded so far, once there is one.
const received = (events, name) =>
  waitFor(async () => {
    const payloads = (await events.list()).filter((e) => e.name === name).map((e) => e.payload);
    return payloads.length && payloads;
  }, { what: `the event ${name} in the page`, timeout: slow });

describe("the tray's show item", () => {
  const waysAway = [
    { way: "closed", leave: (app) => closeUntilHidden(app.pid, title) },
    { way: "minimized", leave: async (app) => minimize((await visibleWindows(app))[0]) },
  ];
  for (const { way, leave } of waysAway) {
    it(`brings the ${way} window back, focused, on the main screen`, async () => {
      const app = await launch({ settings: noNotice });
      const tray = await trayOf(app.pid);
      await inFront(app);
      // Left on the settings screen: the show comes back to the main screen all the same.
      await clickWhenReady(app.browser, 'button[data-analytics-label="Open Settings"]', "the settings button", slow);
      await waitForView(app.browser, "settings");
      const events = await recordEvents(app.browser);

      await leave(app);
      await waitFor(async () => (await visibleWindows(app)).length === 0, { what: `the window to be ${way}`, timeout: slow });
      await tray.click("Show Velmora");

      await inFront(app);
      await waitForView(app.browser, "main");
      assert.deepEqual(await received(events, "app-shown"), [{ auto_run_last_action: false }]);
    });
  }

  const runLastAction = [
    { setting: " TRUE ", runs: true },
    { setting: "false", runs: false },
  ];
  for (const { setting, runs } of runLastAction) {
    it(`with run-last-action ${JSON.stringify(setting)} ${runs ? "runs the last action again" : "runs nothing"}`, async () => {
      const server = await provider();
      server.script({ text: "Rephrased the first time." }, { text: runs ? "Rephrased once more." : "Improved after the show." });
      const app = await launch({
        settings: { ...providerSettings(server.url), run_last_action_when_windows_opens: setting },
      });
      const tray = await trayOf(app.pid);
      const { browser } = app;
      const input = await browser.$("textarea");
      await waitFor(() => input.isExisting(), { what: "the main input", timeout: slow });
      await input.setValue("Words left in the input.");
      await clickWhenReady(browser, '[data-tab="rephrase"]', "the Rephrase tab", slow);
      assert.ok((await server.request(0, slow)).body.messages[0].content.startsWith(rephrasePrompt));
      await waitForText(browser, "Rephrased the first time.", { timeout: slow });

      const events = await recordEvents(browser);
      await closeUntilHidden(app.pid, title);
      await tray.click("Show Velmora");
      await inFront(app);
      assert.deepEqual(await received(events, "app-shown"), [{ auto_run_last_action: runs }]);

      if (runs) {
        const again = (await server.request(1, slow)).body.messages[0].content;
        assert.ok(again.startsWith(rephrasePrompt) && again.endsWith("\nWords left in the input."), again);
        await waitForText(browser, "Rephrased once more.", { timeout: slow });
      } else {
        // The page has handled "app-shown"; the next request the provider sees must be the one
        // the user starts now, not a run of its own before it.
        await clickWhenReady(browser, '[data-tab="improve"]', "the Improve tab", slow);
        assert.ok((await server.request(1, slow)).body.messages[0].content.startsWith(improvePrompt));
        await waitForText(browser, "Improved after the show.", { timeout: slow });
      }
      assert.equal(server.requests.length, 2);
    });
  }
});

describe("the tray's settings item", () => {
  it("brings the closed window back on the settings screen, at the section chosen last", async () => {
    const app = await launch({ settings: noNotice });
    const tray = await trayOf(app.pid);
    const { browser } = app;
    await clickWhenReady(browser, 'button[data-analytics-label="Open Settings"]', "the settings button", slow);
    await clickWhenReady(browser, 'button[data-analytics-label="History"]', "the History section", slow);
    await assertSettingsAt(browser, "History");
    await clickWhenReady(browser, 'button[data-analytics-label="Back To Main Screen"]', "the back button", slow);
    await waitForView(browser, "main");
    const events = await recordEvents(browser);

    await closeUntilHidden(app.pid, title);
    await tray.click("Settings");

    await inFront(app);
    await assertSettingsAt(browser, "History");
    assert.deepEqual(await received(events, "show-settings"), [null]);
  });
});

describe("the tray's rows", () => {
  const rowsIn = {
    de: ["Velmora anzeigen", "Einstellungen", undefined, "Beenden"],
    fr: ["Afficher Velmora", "Paramètres", undefined, "Quitter"],
  };
  const labels = async (app) => (await (await trayOf(app.pid)).rows()).map((row) => row.label);

  it("speak the language stored at start, and a new choice only from the next start", async (t) => {
    const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
    t.after(() => rm(home, { recursive: true, force: true }));
    const first = await launch({ home, settings: { ...noNotice, language: "de" } });
    assert.deepEqual(await labels(first), rowsIn.de);

    await invoke(first.browser, "update_setting", { key: "language", value: "fr" });
    assert.deepEqual(await labels(first), rowsIn.de);
    await (await trayOf(first.pid)).click("Einstellungen");
    await waitForView(first.browser, "settings");
    await first.close();

    const second = await launch({ home });
    assert.deepEqual(await labels(second), rowsIn.fr);
  });

  it("Quit ends the application with status 0 while a request is in flight", async () => {
    const server = await provider();
    server.script({ hold: true });
    const app = await launch({ settings: providerSettings(server.url) });
    const tray = await trayOf(app.pid);
    const input = await app.browser.$("textarea");
    await waitFor(() => input.isExisting(), { what: "the main input", timeout: slow });
    await input.setValue("Never answered.");
    await clickWhenReady(app.browser, '[data-tab="improve"]', "the Improve tab", slow);
    await server.request(0, slow);

    await tray.click("Quit");
    const status = await waitFor(() => app.exitStatus().then((s) => (s === undefined ? undefined : String(s))), {
      what: "the application to exit",
      timeout: slow,
    });
    assert.equal(status, "0");
  });
});

describe("the tray's icon", () => {
  it("needs no temporary folder: a file of its own in the runtime directory, titled Velmora", async () => {
    const work = await mkdtemp(path.join(tmpdir(), "velmora-e2e-tray-"));
    cleanups.push(() => rm(work, { recursive: true, force: true }));
    // A TMPDIR that nobody, not even root, can make anything in: a path through a regular file.
    await writeFile(path.join(work, "file"), "");
    const runtimeDir = path.join(work, "run");
    await mkdir(runtimeDir, { mode: 0o700 });
    const env = { TMPDIR: path.join(work, "file", "tmp"), XDG_RUNTIME_DIR: runtimeDir };

    for (const start of ["first", "second"]) {
      const app = await launch({ settings: noNotice, env });
      const item = await trayItemOf(app.pid);
      const icon = path.join(runtimeDir, "velmora", "tray-icon.png");
      assert.equal(path.join(item.iconThemePath ?? "", item.iconName), icon, `${start} start`);
      await access(icon);
      assert.equal(item.title, "Velmora");
      await app.close();
      assert.deepEqual(await readdir(path.join(runtimeDir, "velmora")), ["tray-icon.png"], "one file, however many runs");
    }
  });
});

describe("the tray's icon in a runtime directory it cannot use", () => {
  const runtimeDirs = [
    {
      what: "holds a file named velmora",
      make: async (work) => {
        const dir = path.join(work, "run");
        await mkdir(dir, { mode: 0o700 });
        await writeFile(path.join(dir, "velmora"), "");
        return dir;
      },
    },
    // Read-only to this user, as after su in someone else's session; procfs is so even for root.
    { what: "lets nothing be made in it", make: async () => "/proc" },
  ];
  for (const { what, make } of runtimeDirs) {
    it(`when it ${what}, starts with the icon in the data directory and keeps running`, async () => {
      const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
      cleanups.push(() => rm(home, { recursive: true, force: true }));
      const env = { VELMORA_DB_ENCRYPTION_KEY: "tray passphrase", XDG_RUNTIME_DIR: await make(home), XDG_DATA_HOME: undefined };
      const app = await spawnVelmora({ home, env });
      cleanups.push(() => app.close());

      const ended = app.exited.then((status) => {
        throw new Error(`the start ended with ${status}: ${app.stderr()}`);
      });
      ended.catch(() => {}); // the end that close() brings is no failure
      const item = await Promise.race([trayItemOf(app.pid), ended]);
      const icon = path.join(home, ".local/share/velmora/tray-icon.png");
      assert.equal(path.join(item.iconThemePath ?? "", item.iconName), icon);
      await access(icon);
      await Promise.race([
        waitFor(async () => (await visibleWindows(app)).length === 1, { what: "the window", timeout: slow }),
        ended,
      ]);
      assert.ok(isAlive(app.pid), app.stderr());
    });
  }
});

describe("the tray beside a status notifier host (a panel's tray)", () => {
  it("opens its menu on a right click and on a left click, and that menu quits", async () => {
    const host = await startStatusNotifierHost();
    cleanups.push(() => host.stop());
    const app = await launch({ settings: noNotice });
    // What makes a host open the menu on a left click; this host reads it alone, most read it with
    // all the other properties.
    assert.equal((await trayItemOf(app.pid)).itemIsMenu, true);
    // The host shows the menu in a pop-up of its own; a click before the item has come up in the
    // bar opens nothing, so the user's click is repeated until the menu shows.
    const menuOpensOn = (button) =>
      waitFor(
        async () => {
          if ((await visiblePopupMenus(host.pid)).length) return true;
          await host.click(button);
          return false;
        },
        { what: `the tray menu to open on mouse button ${button}`, timeout: slow, interval: 1_000 },
      );

    await menuOpensOn(3);
    await pressKeys("Escape");
    await waitFor(async () => (await visiblePopupMenus(host.pid)).length === 0, { what: "the menu to close" });
    await menuOpensOn(1);
    // Up from no selection goes round to the last row, Quit.
    await pressKeys("Up", "Return");
    const status = await waitFor(() => app.exitStatus().then((s) => (s === undefined ? undefined : String(s))), {
      what: "the application to exit",
      timeout: slow,
    });
    assert.equal(status, "0");
  });
});

describe("the provider-setup notice", () => {
  const texts = [
    "Set Up Your AI Provider",
    "All AI provider API keys are currently empty. Configure at least one provider in Settings > AI Providers before using Velmora, or ignore this message and do it later.",
    "Supported cloud providers include Gemini, OpenAI, Grok, DeepSeek, and Claude.",
    "This notice appears only once. You can open the setup now or press OK to continue and configure it later.",
    "Open AI Providers",
    "OK",
  ];
  const buttons = [
    { button: "Open AI Providers", label: "Open AI Providers Setup", leadsTo: "settings" },
    { button: "OK", label: "Dismiss AI Providers Setup", leadsTo: "main" },
  ];
  for (const { button, label, leadsTo } of buttons) {
    it(`greets a fresh HOME once; ${button} leads to the ${leadsTo} view`, async (t) => {
      const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
      t.after(() => rm(home, { recursive: true, force: true }));
      const first = await launch({ home });
      await waitForView(first.browser, "notice");
      const shown = await first.browser.execute(
        (texts) => texts.filter((text) => [...document.querySelectorAll("body *")].some((e) => e.textContent.trim() === text)),
        texts,
      );
      assert.deepEqual(shown, texts);
      assert.equal(await invoke(first.browser, "get_setting", { key: "ai_provider_setup_notice_pending" }), "false");

      await clickWhenReady(first.browser, `button[data-analytics-label="${label}"]`, `the ${button} button`, slow);
      if (leadsTo === "settings") await assertSettingsAt(first.browser, "AI Providers");
      else await waitForView(first.browser, "main");
      await first.close();

      const second = await launch({ home });
      await waitForView(second.browser, "main");
      // The check at mount takes three round trips before it could present the notice (the
      // pending flag, the five providers, the write); after three more of our own, one after the
      // other, and a drawn frame, a notice it presented would be on screen.
      for (let trip = 0; trip < 3; trip++) {
        assert.equal(await invoke(second.browser, "get_setting", { key: "ai_provider_setup_notice_pending" }), "false");
      }
      await second.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      assert.equal((await view(second.browser)).view, "main");
    });
  }
});
