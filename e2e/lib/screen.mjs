// What the user sees and does in Velmora's window, read and done through the page's DOM as the
// views render it: the main screen's input, header, response pane, status line and tab bar, and
// the full-window notices. Texts are the English ones.
import { waitFor } from "./wait.mjs";

// The page has mounted its root view and installed the bridge.
export async function pageReady(browser) {
  await waitFor(
    () =>
      browser.execute(
        () =>
          document.readyState === "complete" &&
          typeof window.__velmora?.event === "function" &&
          (document.getElementById("root")?.childElementCount ?? 0) > 0,
      ),
    { what: "the page to mount", timeout: 15_000 },
  );
}

export const bodyText = (browser) => browser.execute(() => document.body.innerText);

// Waits until the window's text matches `pattern` (a RegExp or a text it must contain).
export async function waitForText(browser, pattern, { what, timeout = 10_000 } = {}) {
  const matches = (text) => (typeof pattern === "string" ? text.includes(pattern) : pattern.test(text));
  try {
    return await waitFor(async () => matches(await bodyText(browser)), {
      what: what ?? `the window to show ${pattern}`,
      timeout,
    });
  } catch (error) {
    error.message += `\nthe window shows:\n${await bodyText(browser).catch(() => "(unreadable)")}`;
    throw error;
  }
}

export const inputText = (browser) => browser.execute(() => document.querySelector("textarea")?.value ?? null);

// The source application's header: its name, and whether a picture of it is shown.
export const sourceHeader = (browser, appName) =>
  browser.execute((name) => {
    const icon = document.querySelector(`img[alt="${name} icon"]`);
    const bold = [...document.querySelectorAll("b, strong, .font-bold, .font-semibold")].some(
      (element) => element.textContent.trim() === name,
    );
    return { nameShown: bold, iconShown: icon !== null };
  }, appName);

// The tab of an action (`data-tab` is its id).
export const tab = (browser, actionId) => browser.$(`[data-tab="${actionId}"]`);

export const button = (browser, title) => browser.$(`button[title^="${title}"]`);

// A press outside every control, so that the keyboard focus leaves the input (the status line
// is plain text).
export async function pressOutsideControls(browser) {
  const status = await browser.$("//span[contains(text(), 'tokens')]");
  await status.click();
  await waitFor(() => browser.execute(() => document.activeElement?.tagName !== "TEXTAREA"), {
    what: "the focus to leave the input",
  });
}

// Clicks a control whose action hides the window (Copy, Insert). The driver may never see such a
// click finish, since its last events are meant for a window no longer shown, and would hold the
// test until its request timed out; the click is not waited for, and the caller watches what it
// does from outside the page (the clipboard, the window, the other application).
export function clickHidingWindow(element) {
  element.click().catch(() => {});
}

// Clicks the element of `selector` once it is there and can be clicked.
export async function clickWhenReady(browser, selector, what = selector, timeout = 10_000) {
  const element = await waitFor(async () => {
    const found = await browser.$(selector);
    return (await found.isClickable()) && found;
  }, { what, timeout });
  await element.click();
}
