// Talks to the native side from inside the page, the way the page's own bridge does: one message
// to the script handler, answered by window.__velmora.reply.
import { waitFor } from "./wait.mjs";

let nextId = 1_000_000;

// The page installs window.__velmora before its first message; a new session may come earlier.
export function bridgeReady(browser) {
  return waitFor(() => browser.execute(() => typeof window.__velmora?.reply === "function"), {
    what: "the page's bridge",
    timeout: 15_000,
  });
}

// Invokes a command; resolves with its value or rejects with the native error text.
export async function invoke(browser, cmd, args = {}) {
  await bridgeReady(browser);
  const id = nextId++;
  const outcome = await browser.executeAsync(
    (id, cmd, args, done) => {
      const bridge = window.__velmora;
      const reply = bridge.reply;
      bridge.reply = (replyId, ok, value) => {
        if (replyId !== id) return reply(replyId, ok, value);
        bridge.reply = reply;
        done({ ok, value });
      };
      window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ id, cmd, args }));
    },
    id,
    cmd,
    args,
  );
  if (!outcome.ok) throw new Error(String(outcome.value));
  return outcome.value;
}

// Collects the events the native side sends from now on.
export async function recordEvents(browser) {
  await bridgeReady(browser);
  await browser.execute(() => {
    window.__e2eEvents = [];
    const bridge = window.__velmora;
    const event = bridge.event;
    bridge.event = (name, payload) => {
      window.__e2eEvents.push({ name, payload });
      return event(name, payload);
    };
  });
  return { list: () => browser.execute(() => window.__e2eEvents) };
}
