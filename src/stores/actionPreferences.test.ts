import { describe, expect, it } from "vitest";
import {
  createDefaultActionPreferences,
  normalizeActionPreferences,
  serializeActionPreferences,
  visibleActionIds,
} from "./actionPreferences";
import { useActionPreferencesStore } from "./actionPreferencesStore";
import { installFakeNative, settle } from "../test/fakeNative";

const defaults = createDefaultActionPreferences();

describe("normalizeActionPreferences", () => {
  it("keeps known ids once, appends the missing ones and reads only boolean flags", () => {
    const read = normalizeActionPreferences(
      '{"orderedActionIds":["translate","translate","bogus"],"enabledActions":{"improve":false,"rephrase":"no"}}',
    );
    expect(read).toEqual({
      orderedActionIds: ["translate", "improve", "rephrase", "fix_spelling"],
      enabledActions: { improve: false, translate: true, rephrase: true, fix_spelling: true },
    });
  });

  it.each([
    ["missing", null],
    ["empty", ""],
    ["not JSON", "{orderedActionIds"],
    ["null", "null"],
    ["a number", "5"],
    ["a text", '"improve"'],
    ["members of the wrong type", '{"orderedActionIds":"improve","enabledActions":[false]}'],
  ])("reads %s as the defaults", (_case, text) => {
    expect(normalizeActionPreferences(text)).toEqual(defaults);
  });

  it("writes the order first and the flags in catalogue order", () => {
    const text = serializeActionPreferences({
      orderedActionIds: ["rephrase", "improve", "fix_spelling", "translate"],
      enabledActions: { fix_spelling: false, rephrase: true, translate: true, improve: true },
    });
    expect(text).toBe(
      '{"orderedActionIds":["rephrase","improve","fix_spelling","translate"],' +
        '"enabledActions":{"improve":true,"translate":true,"rephrase":true,"fix_spelling":false}}',
    );
  });

  it("lists the visible actions in order without the disabled ones", () => {
    const read = normalizeActionPreferences(
      '{"orderedActionIds":["fix_spelling","rephrase"],"enabledActions":{"rephrase":false}}',
    );
    expect(visibleActionIds(read)).toEqual(["fix_spelling", "improve", "translate"]);
  });
});

describe("useActionPreferencesStore", () => {
  it("loads the stored preferences and falls back to the defaults when the read fails", async () => {
    const native = installFakeNative().on("get_setting", () => '{"orderedActionIds":["rephrase"]}');
    await useActionPreferencesStore.getState().loadPreferences();
    expect(useActionPreferencesStore.getState().preferences.orderedActionIds[0]).toBe("rephrase");
    expect(native.argsOf("get_setting")).toEqual([{ key: "action_preferences" }]);

    native.on("get_setting", () => {
      throw "Failed to get setting: locked";
    });
    await useActionPreferencesStore.getState().loadPreferences();
    expect(useActionPreferencesStore.getState().preferences).toEqual(defaults);
  });

  it("keeps a new value whose write failed", async () => {
    const native = installFakeNative().on("update_setting", () => {
      throw "Failed to update setting: disk full";
    });
    const next = normalizeActionPreferences('{"enabledActions":{"translate":false}}');
    const saving = useActionPreferencesStore.getState().setPreferences(next);
    expect(useActionPreferencesStore.getState().preferences).toBe(next);
    await expect(saving).resolves.toBeUndefined();
    await settle();
    expect(useActionPreferencesStore.getState().preferences).toBe(next);
    expect(native.argsOf("update_setting")).toEqual([{ key: "action_preferences", value: serializeActionPreferences(next) }]);
  });
});
