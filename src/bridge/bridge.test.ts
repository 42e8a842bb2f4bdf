import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NATIVE_UNAVAILABLE, invoke, listen } from "./index";

interface SentMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

let sent: SentMessage[];

function lastSent(): SentMessage {
  const message = sent.at(-1);
  if (!message) throw new Error("no message was sent");
  return message;
}

beforeEach(() => {
  sent = [];
  window.webkit = {
    messageHandlers: {
      velmora: { postMessage: (text: string) => sent.push(JSON.parse(text) as SentMessage) },
    },
  };
});

afterEach(() => {
  delete window.webkit;
});

describe("invoke", () => {
  it("posts one JSON message per call with a fresh positive id", () => {
    void invoke("get_setting", { key: "theme" });
    void invoke("hide_window");
    expect(sent).toHaveLength(2);
    expect(sent[0]).toEqual({ id: sent[0]!.id, cmd: "get_setting", args: { key: "theme" } });
    expect(sent[1]).toEqual({ id: sent[1]!.id, cmd: "hide_window", args: {} });
    expect(sent[0]!.id).toBeGreaterThan(0);
    expect(sent[1]!.id).not.toBe(sent[0]!.id);
  });

  it("leaves absent arguments out and keeps null ones", () => {
    void invoke("set_window_mode", { mode: "main", settingsHeight: undefined, mainHeight: null });
    expect(lastSent().args).toEqual({ mode: "main", mainHeight: null });
    expect("settingsHeight" in lastSent().args).toBe(false);
  });

  it("resolves with the reply's value and rejects with the native text unchanged", async () => {
    const first = invoke("get_setting", { key: "language" });
    const firstId = lastSent().id;
    const second = invoke("update_setting", { key: "language", value: "fr" });
    const secondId = lastSent().id;

    // Answers may come in any order.
    window.__velmora!.reply(secondId, false, "Failed to update setting: disk full");
    window.__velmora!.reply(firstId, true, "fr");

    await expect(first).resolves.toBe("fr");
    await expect(second).rejects.toBe("Failed to update setting: disk full");
  });

  it("resolves a call without a value with null", async () => {
    const call = invoke("hide_window");
    window.__velmora!.reply(lastSent().id, true, undefined);
    await expect(call).resolves.toBeNull();
  });

  it("ignores replies for unknown ids and second replies", async () => {
    const call = invoke("get_setting", { key: "theme" });
    const id = lastSent().id;
    expect(() => window.__velmora!.reply(id + 1000, true, "x")).not.toThrow();
    window.__velmora!.reply(id, true, "dark");
    window.__velmora!.reply(id, false, "late");
    await expect(call).resolves.toBe("dark");
  });

  it("rejects with a clear text when the native side is missing", async () => {
    delete window.webkit;
    await expect(invoke("get_setting", { key: "theme" })).rejects.toBe(NATIVE_UNAVAILABLE);
  });

  it("rejects when posting the message fails", async () => {
    window.webkit = {
      messageHandlers: {
        velmora: {
          postMessage: () => {
            throw new Error("handler gone");
          },
        },
      },
    };
    await expect(invoke("hide_window")).rejects.toBe("handler gone");
  });
});

describe("listen", () => {
  it("delivers events by name until unlistened", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<{ auto_run_last_action: boolean }>("app-shown", (event) => seen.push(event.payload));
    window.__velmora!.event("app-shown", { auto_run_last_action: true });
    window.__velmora!.event("show-settings", null);
    unlisten();
    window.__velmora!.event("app-shown", { auto_run_last_action: false });
    expect(seen).toEqual([{ auto_run_last_action: true }]);
  });

  // Commands are all the page asks of the native side: the shell has no event module to ask.
  it("sends nothing to the native side to listen or unlisten", async () => {
    const unlisten = await listen("selected-text", () => {});
    unlisten();
    expect(sent).toEqual([]);
  });

  it("keeps delivering to other handlers when one throws or unlistens itself", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await listen("show-settings", () => {
      throw new Error("broken handler");
    });
    const unlistenSelf: { fn?: () => void } = {};
    unlistenSelf.fn = await listen("show-settings", () => {
      seen.push("self");
      unlistenSelf.fn?.();
    });
    const unlistenOther = await listen("show-settings", (event) => seen.push(event.event));

    window.__velmora!.event("show-settings", null);
    window.__velmora!.event("show-settings", null);
    unlistenOther();

    expect(seen).toEqual(["self", "show-settings", "show-settings"]);
    expect(errors).toHaveBeenCalledTimes(2);
  });
});
