import { describe, expect, it } from "vitest";
import { renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ProviderSetupNotice } from "./ProviderSetupNotice";
import { NOTICE_PENDING_SETTING, useProviderSetupNoticeCheck } from "./useProviderSetupNoticeCheck";
import { WelcomeScreen } from "./WelcomeScreen";
import { useShortcutStore } from "../../shortcuts";
import { useUiStore } from "../../stores";
import { deferred } from "../../test/fakeNative";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

const user = userEvent.setup({ delay: null });
const withKey = (key: string) => JSON.stringify({ api_url: "https://x", api_key: key, model: "m" });

describe("useProviderSetupNoticeCheck", () => {
  it.each<[string, Record<string, string>, boolean]>([
    ["pending, all cloud keys empty, LM Studio set", { [NOTICE_PENDING_SETTING]: "true", lmstudio: withKey("") }, true],
    ["pending True followed by a blank", { [NOTICE_PENDING_SETTING]: "True " }, true],
    ["one cloud key of only blanks", { [NOTICE_PENDING_SETTING]: "true", openai: withKey("   ") }, true],
    ["a provider setting that is not JSON", { [NOTICE_PENDING_SETTING]: "true", claude: "{api_key:" }, true],
    ["a Gemini key set", { [NOTICE_PENDING_SETTING]: "true", gemini: withKey("AIza") }, false],
    ["nothing pending", { [NOTICE_PENDING_SETTING]: "false" }, false],
    ["no pending setting", {}, false],
  ])("%s", async (_case, settings, presented) => {
    const native = installNativeWithSettings(settings);
    renderHook(() => useProviderSetupNoticeCheck(true));
    await flush();
    expect(useUiStore.getState().showAiProviderSetupScreen).toBe(presented);
    expect(native.writesOf(NOTICE_PENDING_SETTING)).toEqual(presented ? ["false"] : []);
  });

  it("is presented once: a later check finds the setting false", async () => {
    const native = installNativeWithSettings({ [NOTICE_PENDING_SETTING]: "true" });
    const { rerender } = renderHook(({ enabled }) => useProviderSetupNoticeCheck(enabled), { initialProps: { enabled: true } });
    await flush();
    useUiStore.getState().dismissAiProviderSetupScreen();
    rerender({ enabled: true });
    await flush();
    expect(useUiStore.getState().showAiProviderSetupScreen).toBe(false);
    expect(native.settings.get(NOTICE_PENDING_SETTING)).toBe("false");
  });

  it("still presents the notice when the write fails", async () => {
    const native = installNativeWithSettings({ [NOTICE_PENDING_SETTING]: "true" });
    native.failWrites(NOTICE_PENDING_SETTING, "Failed to update setting: locked");
    renderHook(() => useProviderSetupNoticeCheck(true));
    await flush();
    expect(useUiStore.getState().showAiProviderSetupScreen).toBe(true);
  });

  it("runs no check while disabled, and an abandoned check presents nothing", async () => {
    const native = installNativeWithSettings({ [NOTICE_PENDING_SETTING]: "true" });
    const pending = deferred<string>();
    native.on("get_setting", (args) => (args.key === NOTICE_PENDING_SETTING ? pending.promise : null));
    const { rerender } = renderHook(({ enabled }) => useProviderSetupNoticeCheck(enabled), { initialProps: { enabled: false } });
    await flush();
    expect(native.argsOf("get_setting")).toEqual([]);

    rerender({ enabled: true });
    rerender({ enabled: false });
    pending.resolve("true");
    await flush();
    expect(native.writesOf(NOTICE_PENDING_SETTING)).toEqual(["false"]);
    expect(useUiStore.getState().showAiProviderSetupScreen).toBe(false);
  });
});

describe("ProviderSetupNotice", () => {
  it("opens the AI Providers section, or continues with OK", async () => {
    installNativeWithSettings();
    useUiStore.getState().presentAiProviderSetupScreen();
    const view = await renderInI18n(<ProviderSetupNotice />);
    await user.click(screen.getByRole("button", { name: "Open AI Providers" }));
    expect(useUiStore.getState()).toMatchObject({
      showAiProviderSetupScreen: false,
      showSettings: true,
      activeSettingsSection: "providers",
    });

    view.unmount();
    useUiStore.setState({ showSettings: false, showAiProviderSetupScreen: true });
    await renderInI18n(<ProviderSetupNotice />);
    await user.click(screen.getByRole("button", { name: "OK" }));
    expect(useUiStore.getState()).toMatchObject({ showAiProviderSetupScreen: false, showSettings: false });
  });
});

describe("WelcomeScreen", () => {
  it("names the current show-app binding with its parts joined by ' + '", async () => {
    installNativeWithSettings();
    useShortcutStore.getState().setConfig({
      ...useShortcutStore.getState().config,
      showApp: { modifiers: ["Control", "Alt"], code: "Space" },
    });
    await renderInI18n(<WelcomeScreen />);
    expect(screen.getByText(/Then press ⌃ \+ ⌥ \+ Space to open this window\./)).toBeInTheDocument();
    expect(screen.getByText("Default shortcut: ⌃ + ⌥ + Space. You can change it anytime.")).toBeInTheDocument();
  });

  it("change-shortcut opens the Shortcuts section with the show-app field highlighted", async () => {
    installNativeWithSettings();
    useUiStore.getState().presentWelcomeScreen();
    await renderInI18n(<WelcomeScreen />);
    await user.click(screen.getByRole("button", { name: "Change default shortcut" }));
    await waitFor(() =>
      expect(useUiStore.getState()).toMatchObject({
        showWelcomeScreen: false,
        shouldHighlightShowAppShortcut: true,
        activeSettingsSection: "shortcuts",
        showSettings: true,
      }),
    );
  });
});
