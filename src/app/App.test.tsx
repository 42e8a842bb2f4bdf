import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { I18nProvider } from "../i18n";
import { useSettingsStore } from "../stores/settingsStore";
import { useUiStore } from "../stores/uiStore";
import { installColorScheme } from "../test/colorScheme";
import { installFakeNative, settingsTable, settle, type FakeNative } from "../test/fakeNative";

afterEach(() => {
  vi.unstubAllGlobals();
  const root = document.documentElement;
  delete root.dataset.theme;
  delete root.dataset.themeMode;
  root.classList.remove("dark");
});

function startPage(settings: Record<string, string | null> = {}, configure?: (native: FakeNative) => void): FakeNative {
  const native = installFakeNative()
    .on("get_setting", settingsTable(settings))
    .on("get_ai_metadata", () => ({ provider_id: "openai", provider: "OpenAI", model: "gpt-4o" }))
    .on("set_window_mode", () => null)
    .on("track_analytics_event", () => null);
  configure?.(native);
  render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );
  return native;
}

function themeMarks() {
  const root = document.documentElement;
  return { mode: root.dataset.themeMode, theme: root.dataset.theme, dark: root.classList.contains("dark") };
}

describe("theme at start", () => {
  it.each([
    [" Dark ", false, { mode: "dark", theme: "dark", dark: true }],
    ["AUTO", true, { mode: "auto", theme: "dark", dark: true }],
    ["AUTO", false, { mode: "auto", theme: "light", dark: false }],
    ["blue", true, { mode: "light", theme: "light", dark: false }],
    ["", true, { mode: "light", theme: "light", dark: false }],
    [null, true, { mode: "light", theme: "light", dark: false }],
  ])("a stored %j (system dark: %s) gives %j", async (stored, systemDark, marks) => {
    installColorScheme(systemDark);
    startPage({ theme: stored });
    await settle();
    expect(themeMarks()).toEqual(marks);
    expect(useSettingsStore.getState().themeMode).toBe(marks.mode);
  });

  it("starts light and stays light when the read fails", async () => {
    installColorScheme(true);
    startPage({}, (native) =>
      native.on("get_setting", () => {
        throw "Failed to get setting: locked";
      }),
    );
    expect(themeMarks()).toEqual({ mode: "light", theme: "light", dark: false });
    await settle();
    expect(themeMarks()).toEqual({ mode: "light", theme: "light", dark: false });
  });

  it("follows the system while the mode is auto, and stops when it changes", async () => {
    const scheme = installColorScheme(false);
    startPage({ theme: "auto" });
    await waitFor(() => expect(themeMarks().mode).toBe("auto"));
    act(() => scheme.setDark(true));
    expect(themeMarks()).toEqual({ mode: "auto", theme: "dark", dark: true });
    act(() => scheme.setDark(false));
    expect(themeMarks()).toEqual({ mode: "auto", theme: "light", dark: false });

    act(() => useSettingsStore.getState().setThemeMode("dark"));
    expect(scheme.listenerCount()).toBe(0);
    act(() => scheme.setDark(false));
    expect(themeMarks()).toEqual({ mode: "dark", theme: "dark", dark: true });
  });
});

describe("window mode and metadata", () => {
  it("sizes the window for each view and section and refreshes the metadata when settings close", async () => {
    installColorScheme(false);
    const native = startPage();
    await settle();
    expect(native.argsOf("set_window_mode")).toEqual([{ mode: "main", mainHeight: 500 }]);
    expect(native.argsOf("get_ai_metadata")).toHaveLength(2);
    await waitFor(() => expect(screen.getByText(/gpt-4o/)).toBeInTheDocument());

    const sections = [
      ["history", 710],
      ["about", 570],
      ["general", 650],
      ["providers", 590],
      ["actions", 710],
      ["shortcuts", 710],
    ] as const;
    act(() => {
      useUiStore.getState().setActiveSettingsSection("history");
      useUiStore.getState().setShowSettings(true);
    });
    for (const [section] of sections.slice(1)) act(() => useUiStore.getState().setActiveSettingsSection(section));
    act(() => useUiStore.getState().setShowSettings(false));
    await settle();

    expect(native.argsOf("set_window_mode")).toEqual([
      { mode: "main", mainHeight: 500 },
      ...sections.map(([, height]) => ({ mode: "settings", settingsHeight: height })),
      { mode: "main", mainHeight: 500 },
    ]);
    expect(native.argsOf("get_ai_metadata")).toHaveLength(3);
  });

  it("shows Gemini without a model when the metadata cannot be read, and ignores a refused window mode", async () => {
    installColorScheme(false);
    startPage({}, (native) =>
      native
        .on("get_ai_metadata", () => {
          throw "Failed to read settings: locked";
        })
        .on("set_window_mode", () => {
          throw "Main window not found.";
        }),
    );
    await settle();
    expect(screen.getByText(/Gemini/)).toBeInTheDocument();
    expect(screen.getByText(/no model selected/)).toBeInTheDocument();
  });
});

describe("view choice", () => {
  it.each([
    [{ showWelcomeScreen: true, showAiProviderSetupScreen: true, showSettings: true }, "Welcome to Velmora"],
    [{ showAiProviderSetupScreen: true, showSettings: true }, "Set Up Your AI Provider"],
    [{ showSettings: true }, "AI Providers"],
    [{}, "Select text in any app and press ⌘K"],
  ])("%j shows %s", async (flags, text) => {
    installColorScheme(false);
    useUiStore.setState(flags);
    const native = startPage();
    expect(screen.getByText(text)).toBeInTheDocument();
    await settle();
    // The window mode follows showSettings alone, also under the welcome screen or the notice.
    const settings = "showSettings" in flags;
    expect(native.argsOf("set_window_mode")[0]).toEqual(
      settings ? { mode: "settings", settingsHeight: 650 } : { mode: "main", mainHeight: 500 },
    );
  });

  it("loads the stored shortcuts and action order at start", async () => {
    installColorScheme(false);
    startPage({
      shortcuts: '{"showApp":{"modifiers":["Control","Alt"],"code":"Space"},"actions":{}}',
      action_preferences: '{"orderedActionIds":["rephrase"],"enabledActions":{"improve":false}}',
    });
    await waitFor(() => expect(screen.getByText("Select text in any app and press ⌃⌥Space")).toBeInTheDocument());
    expect(screen.queryByText("Improve")).not.toBeInTheDocument();
    expect(screen.getByText("Rephrase")).toBeInTheDocument();
  });

  it("follows the native events once mounted", async () => {
    installColorScheme(false);
    const native = startPage();
    await settle();
    act(() => native.emit("show-settings", null));
    expect(useUiStore.getState().showSettings).toBe(true);
    await settle();
    expect(native.argsOf("set_window_mode").at(-1)).toEqual({ mode: "settings", settingsHeight: 650 });
  });
});
