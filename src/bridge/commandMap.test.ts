import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke } from "./index";

let sent: string[];

beforeEach(() => {
  sent = [];
  window.webkit = { messageHandlers: { velmora: { postMessage: (text: string) => sent.push(text) } } };
});

afterEach(() => {
  delete window.webkit;
});

describe("the typed command map", () => {
  // The build's type check fails when one of these calls compiles: each directive then has no
  // error to expect. At run time they still reach the native side, which refuses them.
  it("refuses a misspelt name, a missing argument and an argument of the wrong type at compile time", () => {
    // @ts-expect-error -- no such command
    void invoke("get_settings", { key: "theme" });
    // @ts-expect-error -- the key is required
    void invoke("get_setting");
    // @ts-expect-error -- `enabled` is a boolean
    void invoke("set_launch_at_login", { enabled: "true" });
    // @ts-expect-error -- hide_window takes no arguments
    void invoke("hide_window", { now: true });
    expect(sent.map((text) => (JSON.parse(text) as { cmd: string }).cmd)).toEqual([
      "get_settings",
      "get_setting",
      "set_launch_at_login",
      "hide_window",
    ]);
  });
});
