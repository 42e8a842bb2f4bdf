import { describe, expect, it } from "vitest";
import {
  bindingFromKeyEvent,
  createDefaultShortcutsConfig,
  eventMatchesBinding,
  findShortcutConflicts,
  parseShortcutsConfig,
  serializeShortcutsConfig,
  type KeyEventLike,
  type ShortcutBinding,
} from "./model";
import { bindingKeyParts, formatBinding, formatKeyCode, formatKeyHint } from "./labels";
import { useShortcutStore } from "./shortcutStore";
import { installFakeNative, settingsTable } from "../test/fakeNative";

const store = () => useShortcutStore.getState();

function configWith(showApp: unknown, actions: Record<string, unknown> = {}): string {
  return JSON.stringify({ showApp, actions });
}

function keyEvent(code: string, held: Partial<Omit<KeyEventLike, "code">> = {}): KeyEventLike {
  return { code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...held };
}

describe("parseShortcutsConfig", () => {
  it.each<[string, unknown, ShortcutBinding]>([
    ["drops the native-only alias and falls back", { modifiers: ["Cmd"], code: "KeyJ" }, { modifiers: ["Meta"], code: "KeyK" }],
    [
      "refuses a double-tap binding",
      { modifiers: ["Meta"], code: "KeyJ", doubleTap: true },
      { modifiers: ["Meta"], code: "KeyK" },
    ],
    [
      "ignores the snake_case double-tap flag",
      { modifiers: ["Meta"], code: "KeyJ", double_tap: true },
      { modifiers: ["Meta"], code: "KeyJ" },
    ],
    ["refuses a lone function key", { modifiers: [], code: "F5" }, { modifiers: ["Meta"], code: "KeyK" }],
    ["refuses a modifier key as the key", { modifiers: ["Control"], code: "ShiftLeft" }, { modifiers: ["Meta"], code: "KeyK" }],
    ["keeps the default key for a blank code", { modifiers: ["Alt"], code: "  " }, { modifiers: ["Alt"], code: "KeyK" }],
  ])("show-app binding: %s", (_case, stored, expected) => {
    expect(parseShortcutsConfig(configWith(stored)).showApp).toEqual(expected);
  });

  it.each<[string, unknown, ShortcutBinding]>([
    [
      "puts modifiers in order without repeats",
      { modifiers: ["Shift", "Meta", "Meta"], code: "KeyY" },
      { modifiers: ["Meta", "Shift"], code: "KeyY" },
    ],
    ["falls back whole without modifiers", { modifiers: [], code: "KeyQ" }, { modifiers: ["Meta"], code: "KeyI" }],
    ["keeps a lone function key", { modifiers: [], code: "F5" }, { modifiers: [], code: "F5" }],
    ["keeps the code exactly as stored", { modifiers: ["Alt"], code: " keyq" }, { modifiers: ["Alt"], code: " keyq" }],
    ["falls back for a value that is not an object", "Meta+I", { modifiers: ["Meta"], code: "KeyI" }],
  ])("action binding: %s", (_case, stored, expected) => {
    expect(parseShortcutsConfig(configWith(null, { improve: stored })).actions.improve).toEqual(expected);
  });

  it.each([
    ["no value", null],
    ["an empty text", ""],
    ["text that is not JSON", "{showApp:"],
    ["null", "null"],
    ["a number", "7"],
  ])("gives all five defaults for %s", (_case, text) => {
    expect(parseShortcutsConfig(text)).toEqual(createDefaultShortcutsConfig());
  });

  it("reads a document with sorted members like the page's own form and keeps catalogue order", () => {
    const own = createDefaultShortcutsConfig();
    own.actions.rephrase = { modifiers: ["Control", "Shift"], code: "KeyP" };
    const sorted =
      '{"actions":{"fix_spelling":{"code":"KeyF","modifiers":["Meta"]},"improve":{"code":"KeyI","modifiers":["Meta"]},' +
      '"rephrase":{"code":"KeyP","modifiers":["Shift","Control"]},"translate":{"code":"KeyT","modifiers":["Meta"]},' +
      '"summarize":{"code":"KeyS","modifiers":["Meta"]}},"showApp":{"code":"KeyK","modifiers":["Meta"]}}';
    const read = parseShortcutsConfig(sorted);
    expect(read).toEqual(own);
    expect(Object.keys(read.actions)).toEqual(["improve", "translate", "rephrase", "fix_spelling"]);
    expect(serializeShortcutsConfig(read)).toBe(serializeShortcutsConfig(own));
  });

  it("writes compact JSON with showApp first and modifiers before code", () => {
    expect(serializeShortcutsConfig(createDefaultShortcutsConfig())).toBe(
      '{"showApp":{"modifiers":["Meta"],"code":"KeyK"},"actions":{' +
        '"improve":{"modifiers":["Meta"],"code":"KeyI"},"translate":{"modifiers":["Meta"],"code":"KeyT"},' +
        '"rephrase":{"modifiers":["Meta"],"code":"KeyR"},"fix_spelling":{"modifiers":["Meta"],"code":"KeyF"}}}',
    );
  });
});

describe("conflicts", () => {
  it("names the later slot and the earlier one for every equal pair", () => {
    const config = createDefaultShortcutsConfig();
    config.actions.improve = { modifiers: ["Meta"], code: "KeyT" };
    config.actions.fix_spelling = { modifiers: ["Meta"], code: "KeyK" };
    expect(findShortcutConflicts(config)).toEqual([
      { slot: "action:fix_spelling", conflictsWith: "showApp" },
      { slot: "action:translate", conflictsWith: "action:improve" },
    ]);
  });
});

describe("key events", () => {
  it("matches only the exact set of held modifiers, in any stored order", () => {
    const shiftF5: ShortcutBinding = { modifiers: ["Shift"], code: "F5" };
    expect(eventMatchesBinding(keyEvent("F5", { metaKey: true, shiftKey: true }), shiftF5)).toBe(false);
    expect(eventMatchesBinding(keyEvent("F5"), shiftF5)).toBe(false);
    expect(eventMatchesBinding(keyEvent("F5", { shiftKey: true }), shiftF5)).toBe(true);
    const shiftMetaK = { modifiers: ["Shift", "Meta"], code: "KeyK" } as ShortcutBinding;
    expect(eventMatchesBinding(keyEvent("KeyK", { metaKey: true, shiftKey: true }), shiftMetaK)).toBe(true);
  });

  it("builds a binding in modifier order and none for a lone modifier", () => {
    expect(bindingFromKeyEvent(keyEvent("KeyK", { shiftKey: true, altKey: true, metaKey: true, ctrlKey: true }))).toEqual({
      modifiers: ["Meta", "Control", "Alt", "Shift"],
      code: "KeyK",
    });
    expect(bindingFromKeyEvent(keyEvent("MetaLeft", { metaKey: true }))).toBeUndefined();
    expect(bindingFromKeyEvent(keyEvent("CapsLock"))).toBeUndefined();
  });
});

describe("labels", () => {
  it.each([
    ["KeyK", "K"],
    ["Digit7", "7"],
    ["Numpad7", "7"],
    ["NumpadAdd", "Numpad Add"],
    ["Escape", "Esc"],
    ["Backslash", "\\"],
    ["ArrowLeft", "←"],
    ["F5", "F5"],
    ["Home", "Home"],
  ])("shows %s as %s", (code, label) => {
    expect(formatKeyCode(code)).toBe(label);
  });

  const bindingOf = (text: string): ShortcutBinding => {
    const parts = text.split("+");
    return { modifiers: parts.slice(0, -1) as ShortcutBinding["modifiers"], code: parts.at(-1)! };
  };

  it.each<[string, string, string[], string, string]>([
    // binding, macOS label, Linux keycaps, Linux label, the Insert-style hint on Linux
    ["Meta+KeyK", "⌘K", ["Super", "K"], "Super+K", "Super+K"],
    ["Control+Alt+KeyJ", "⌃⌥J", ["Ctrl", "Alt", "J"], "Ctrl+Alt+J", "Ctrl+Alt+J"],
    ["Control+Shift+F5", "⌃⇧F5", ["Ctrl", "Shift", "F5"], "Ctrl+Shift+F5", "Ctrl+Shift+F5"],
    [
      "Meta+Alt+Shift+Backspace",
      "⌘⌥⇧⌫",
      ["Super", "Alt", "Shift", "Backspace"],
      "Super+Alt+Shift+Backspace",
      "Super+Alt+Shift+Backspace",
    ],
    ["Meta+Delete", "⌘⌦", ["Super", "Delete"], "Super+Delete", "Super+Delete"],
    ["Alt+ArrowUp", "⌥↑", ["Alt", "↑"], "Alt+↑", "Alt+↑"],
    ["F5", "F5", ["F5"], "F5", "F5"],
  ])("labels %s on both platforms", (text, mac, linuxParts, linux, linuxHint) => {
    const binding = bindingOf(text);
    expect(formatBinding(binding, "macos")).toBe(mac);
    expect(bindingKeyParts(binding, "linux")).toEqual(linuxParts);
    expect(formatBinding(binding, "linux")).toBe(linux);
    expect(formatKeyHint(binding, "linux")).toBe(linuxHint);
  });

  it("spaces the macOS hint's symbol from its key", () => {
    expect(formatKeyHint({ modifiers: ["Meta"], code: "KeyN" }, "macos")).toBe("⌘ N");
  });

  it("follows the platform the native side names, and is macOS's without one", () => {
    const binding = { modifiers: ["Meta" as const], code: "KeyK" };
    expect(formatBinding(binding)).toBe("⌘K");
    window.__velmoraHost = { platform: "linux" };
    try {
      expect(formatBinding(binding)).toBe("Super+K");
      expect(bindingKeyParts(binding).join(" + ")).toBe("Super + K");
    } finally {
      delete window.__velmoraHost;
    }
  });

  it("joins symbols and key for tabs and splits them for keycaps", () => {
    expect(formatBinding({ modifiers: ["Meta"], code: "KeyK" })).toBe("⌘K");
    expect(formatBinding({ modifiers: ["Control", "Shift"], code: "F5" })).toBe("⌃⇧F5");
    expect(formatBinding({ modifiers: [], code: "F5" })).toBe("F5");
    expect(bindingKeyParts({ modifiers: ["Meta"], code: "KeyK" }).join(" + ")).toBe("⌘ + K");
  });
});

describe("useShortcutStore", () => {
  it("loads the stored document and does not write back what it could not read", async () => {
    const native = installFakeNative().on("get_setting", settingsTable({ shortcuts: "not json" }));
    const loading = store().loadShortcuts();
    expect(store().isLoading).toBe(true);
    await loading;
    expect(store().config).toEqual(createDefaultShortcutsConfig());
    expect(store().isLoading).toBe(false);
    expect(native.calls.map((call) => call.cmd)).toEqual(["get_setting"]);
  });

  it("gives the defaults when the read fails", async () => {
    store().setConfig(parseShortcutsConfig(configWith({ modifiers: ["Alt"], code: "KeyV" })));
    installFakeNative().on("get_setting", () => {
      throw "Failed to get setting: locked";
    });
    await store().loadShortcuts();
    expect(store().config).toEqual(createDefaultShortcutsConfig());
  });

  it("refuses an action binding held by another slot and writes nothing", async () => {
    const native = installFakeNative();
    const result = await store().saveActionShortcut("improve", { modifiers: ["Meta"], code: "KeyT" });
    expect(result).toEqual({ ok: false, conflict: { slot: "action:translate", conflictsWith: "action:improve" } });
    expect(native.calls).toEqual([]);
    expect(store().config.actions.improve.code).toBe("KeyI");
  });

  it("writes the whole document for an action binding and takes it at once", async () => {
    const native = installFakeNative().on("update_setting", () => null);
    const saving = store().saveActionShortcut("rephrase", { modifiers: [], code: "F6" });
    expect(store().config.actions.rephrase).toEqual({ modifiers: [], code: "F6" });
    expect(store().isSaving).toBe(true);
    await expect(saving).resolves.toEqual({ ok: true });
    expect(store().isSaving).toBe(false);
    expect(native.argsOf("update_setting")).toEqual([{ key: "shortcuts", value: serializeShortcutsConfig(store().config) }]);
    await expect(store().saveActionShortcut("rephrase", { modifiers: [], code: "F6" })).resolves.toEqual({ ok: true });
    expect(native.calls).toHaveLength(1);
  });

  it("restores the action binding and reports the fixed text when the write fails", async () => {
    installFakeNative().on("update_setting", () => {
      throw "Failed to update setting: disk full";
    });
    const result = await store().saveActionShortcut("improve", { modifiers: ["Alt"], code: "KeyI" });
    expect(result).toEqual({ ok: false, error: "Failed to save shortcut." });
    expect(store().config).toEqual(createDefaultShortcutsConfig());
    expect(store().isSaving).toBe(false);
  });

  it("sends a new show-app binding to the native side without writing the setting", async () => {
    const native = installFakeNative().on("update_show_app_shortcut", () => null);
    await expect(store().saveShowAppShortcut({ modifiers: ["Control", "Alt"], code: "Space" })).resolves.toEqual({ ok: true });
    expect(native.calls).toEqual([
      { cmd: "update_show_app_shortcut", args: { binding: { modifiers: ["Control", "Alt"], code: "Space" } } },
    ]);
    expect(store().config.showApp).toEqual({ modifiers: ["Control", "Alt"], code: "Space" });
  });

  it.each<[string, ShortcutBinding, unknown]>([
    [
      "a binding without modifiers",
      { modifiers: [], code: "F5" },
      { ok: false, error: "Show app shortcut must include at least one modifier key." },
    ],
    [
      "a binding held by an action",
      { modifiers: ["Meta"], code: "KeyR" },
      { ok: false, conflict: { slot: "action:rephrase", conflictsWith: "showApp" } },
    ],
  ])("refuses %s for the show-app slot", async (_case, binding, expected) => {
    const native = installFakeNative();
    await expect(store().saveShowAppShortcut(binding)).resolves.toEqual(expected);
    expect(native.calls).toEqual([]);
  });

  it("restores the show-app binding and passes the native text on when registration fails", async () => {
    installFakeNative().on("update_show_app_shortcut", () => {
      throw "Failed to register shortcut: already grabbed";
    });
    const result = await store().saveShowAppShortcut({ modifiers: ["Alt"], code: "KeyV" });
    expect(result).toEqual({ ok: false, error: "Failed to register shortcut: already grabbed" });
    expect(store().config.showApp).toEqual({ modifiers: ["Meta"], code: "KeyK" });
    expect(store().isSaving).toBe(false);
  });
});
