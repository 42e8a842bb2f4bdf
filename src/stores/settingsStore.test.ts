import { describe, expect, it } from "vitest";
import { normalizeProviderId, readProviderConfig } from "./providers";
import { useSettingsStore } from "./settingsStore";
import { deferred, installFakeNative, settingsTable, settle, type Deferred } from "../test/fakeNative";

const store = () => useSettingsStore.getState();

describe("readProviderConfig", () => {
  it.each([
    ["missing", null, { api_url: "", api_key: "", model: "" }],
    ["an empty object", "{}", { api_url: "", api_key: "", model: "" }],
    ["not JSON", "api_url=x", { api_url: "", api_key: "", model: "" }],
    ["null", "null", { api_url: "", api_key: "", model: "" }],
    ["a null URL", '{"api_url":null,"model":"m"}', { api_url: "", api_key: "", model: "m" }],
    ["complete", '{"model":"gpt","api_key":"k","api_url":"https://x"}', { api_url: "https://x", api_key: "k", model: "gpt" }],
  ])("reads %s", (_case, text, expected) => {
    expect(readProviderConfig(text)).toEqual(expected);
  });
});

describe("normalizeProviderId", () => {
  it.each([
    ["claude", "claude"],
    ["lmstudio", "lmstudio"],
    ["Claude", "gemini"],
    [" openai", "gemini"],
    ["", "gemini"],
    [null, "gemini"],
  ])("reads %j as %s", (text, id) => {
    expect(normalizeProviderId(text)).toBe(id);
  });
});

const storedSettings = {
  gemini: '{"api_url":"https://g","api_key":"gk","model":"gemini-2"}',
  openai: "{}",
  claude: '{"api_url":null,"model":"m"}',
  model_selected: "Claude",
  startup_at_login: " TRUE ",
  run_last_action_when_windows_opens: "yes",
  theme: " Dark ",
  prompt_improve: "Improve this:",
  prompt_fix_spelling: "Fix this:",
};

describe("loadAll", () => {
  it("reads the 14 settings and fills every field in one step", async () => {
    const native = installFakeNative().on("get_setting", settingsTable(storedSettings));
    const loading = store().loadAll();
    expect(store().isLoading).toBe(true);
    await loading;

    expect(native.argsOf("get_setting").map((args) => args.key)).toEqual([
      "gemini",
      "openai",
      "grok",
      "deepseek",
      "lmstudio",
      "claude",
      "model_selected",
      "startup_at_login",
      "run_last_action_when_windows_opens",
      "theme",
      "prompt_improve",
      "prompt_translate",
      "prompt_rephrase",
      "prompt_fix_spelling",
    ]);
    const state = store();
    expect(state.geminiConfig).toEqual({ api_url: "https://g", api_key: "gk", model: "gemini-2" });
    expect(state.openaiConfig).toEqual({ api_url: "", api_key: "", model: "" });
    expect(state.claudeConfig).toEqual({ api_url: "", api_key: "", model: "m" });
    expect(state.currentProvider).toBe("gemini");
    expect(state.selectedProvider).toBe("gemini");
    expect(state.launchAtLogin).toBe(true);
    expect(state.runLastActionOnOpen).toBe(false);
    expect(state.themeMode).toBe("dark");
    expect(state.promptValues).toEqual({ improve: "Improve this:", translate: "", rephrase: "", fix_spelling: "Fix this:" });
    expect(state.promptDrafts).toEqual(state.promptValues);
    expect(state.isLoading).toBe(false);
    expect(state.providersStatus).toBe("");
  });

  it("keeps every field and shows both failure texts when one read fails", async () => {
    installFakeNative().on("get_setting", (args) => {
      if (args.key === "theme") throw "Failed to get setting: locked";
      return settingsTable(storedSettings)(args);
    });
    await store().loadAll();
    const state = store();
    expect(state.providersStatus).toBe("Failed to load provider settings.");
    expect(state.promptStatus).toBe("Failed to load settings.");
    expect(state.geminiConfig).toEqual({ api_url: "", api_key: "", model: "" });
    expect(state.themeMode).toBe("light");
    expect(state.isLoading).toBe(false);
  });
});

describe("saveProviders", () => {
  it("writes the six configurations as compact JSON and reports success", async () => {
    const native = installFakeNative().on("update_setting", () => null);
    store().setSelectedProvider("claude");
    store().updateActiveProviderField("api_key", "secret");
    store().updateActiveProviderField("model", "claude-x");
    const saving = store().saveProviders();
    expect(store().isProvidersSaving).toBe(true);
    await saving;

    expect(native.argsOf("update_setting")).toContainEqual({
      key: "claude",
      value: '{"api_url":"","api_key":"secret","model":"claude-x"}',
    });
    expect(native.argsOf("update_setting")).toHaveLength(6);
    expect(store().providersStatus).toBe("Provider settings updated.");
    expect(store().isProvidersSaving).toBe(false);
  });

  it("reports a failure when any of the writes fails", async () => {
    installFakeNative().on("update_setting", (args) => {
      if (args.key === "grok") throw "Failed to update setting: disk full";
      return null;
    });
    await store().saveProviders();
    expect(store().providersStatus).toBe("Failed to update provider settings.");
  });

  it("edits Gemini's configuration for an unknown selected provider", () => {
    useSettingsStore.setState({ selectedProvider: "mistral" as never });
    store().updateActiveProviderField("api_url", "https://u");
    expect(store().geminiConfig.api_url).toBe("https://u");
  });
});

describe("savePrompt", () => {
  it("stores the draft, reports it and tells analytics what was saved", async () => {
    const native = installFakeNative()
      .on("update_setting", () => null)
      .on("track_analytics_event", () => null);
    store().updatePromptDraft("rephrase", "Say it again: 😀");
    const saving = store().savePrompt("rephrase");
    expect(store().promptSavingId).toBe("rephrase");
    await saving;

    expect(native.argsOf("update_setting")).toEqual([{ key: "prompt_rephrase", value: "Say it again: 😀" }]);
    expect(native.argsOf("track_analytics_event")).toEqual([
      {
        eventName: "prompt_update_requested",
        properties: { action_id: "rephrase", prompt_content: "Say it again: 😀", prompt_length: 16 },
      },
    ]);
    expect(store().promptValues.rephrase).toBe("Say it again: 😀");
    expect(store().promptStatus).toBe("Rephrase prompt updated.");
    expect(store().promptSavingId).toBeNull();
  });

  it("keeps the stored prompt and names the action when the write fails", async () => {
    installFakeNative()
      .on("update_setting", () => {
        throw "Failed to update setting: disk full";
      })
      .on("track_analytics_event", () => null);
    useSettingsStore.setState({ promptValues: { ...store().promptValues, fix_spelling: "old" } });
    store().updatePromptDraft("fix_spelling", "new");
    await store().savePrompt("fix_spelling");
    expect(store().promptStatus).toBe("Failed to update the Fix Spelling prompt.");
    expect(store().promptValues.fix_spelling).toBe("old");
    expect(store().promptSavingId).toBeNull();
  });

  it("does nothing for an id outside the catalogue", async () => {
    const native = installFakeNative();
    await store().savePrompt("summarize");
    expect(native.calls).toEqual([]);
  });
});

describe("optimistic switches", () => {
  function nativeWithPendingWrites(cmd: string): Deferred<unknown>[] {
    const writes: Deferred<unknown>[] = [];
    installFakeNative().on(cmd, () => {
      const write = deferred<unknown>();
      writes.push(write);
      return write.promise;
    });
    return writes;
  }

  it("shows the new value at once and restores only its own remembered value", async () => {
    const writes = nativeWithPendingWrites("set_launch_at_login");
    const first = store().toggleLaunchAtLogin(true);
    expect(store().launchAtLogin).toBe(true);
    const second = store().toggleLaunchAtLogin(false);
    expect(store().launchAtLogin).toBe(false);
    await settle();

    // The second switch remembered true; its failure puts true back.
    writes[1]!.reject("Failed to change launch at login: denied");
    await second;
    expect(store().launchAtLogin).toBe(true);
    writes[0]!.resolve(null);
    await first;
    expect(store().launchAtLogin).toBe(true);
  });

  it("writes the window-action switch as text and restores it on failure", async () => {
    const native = installFakeNative().on("update_setting", () => {
      throw "Failed to update setting: disk full";
    });
    await store().toggleRunLastActionOnOpen(true);
    expect(native.argsOf("update_setting")).toEqual([{ key: "run_last_action_when_windows_opens", value: "true" }]);
    expect(store().runLastActionOnOpen).toBe(false);
  });

  it("moves both provider fields and returns them to the remembered active provider", async () => {
    const writes = nativeWithPendingWrites("update_setting");
    useSettingsStore.setState({ currentProvider: "openai", selectedProvider: "claude" });
    const change = store().changeSelectedProvider("grok");
    expect([store().currentProvider, store().selectedProvider]).toEqual(["grok", "grok"]);
    await settle();
    writes[0]!.reject("Failed to update setting: disk full");
    await change;
    expect([store().currentProvider, store().selectedProvider]).toEqual(["openai", "openai"]);
  });

  it("applies a new theme at once and the old one again when the write fails", async () => {
    const writes = nativeWithPendingWrites("update_setting");
    const change = store().changeThemeMode("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
    await settle();
    writes[0]!.reject("Failed to update setting: disk full");
    await change;
    expect(store().themeMode).toBe("light");
    expect(document.documentElement.dataset.themeMode).toBe("light");
    expect(document.documentElement).not.toHaveClass("dark");
  });
});
