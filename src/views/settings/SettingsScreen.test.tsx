import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SettingsScreen } from "./SettingsScreen";
import { useSettingsStore, useUiStore } from "../../stores";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

// No pause between keys: the tests wait for answers, not for typing.
const user = userEvent.setup({ delay: null });

const storedProviders = {
  gemini: '{"api_url":"https://g","api_key":"gk","model":"gemini-2"}',
  openai: '{"api_url":"https://o","api_key":"","model":"gpt"}',
  grok: "{}",
  deepseek: "not json",
  lmstudio: '{"api_url":"http://127.0.0.1:1234","api_key":"","model":"local"}',
  claude: '{"api_url":"https://c","api_key":"ck","model":"claude-3"}',
};

function installNative(extra: Record<string, string> = {}) {
  return installNativeWithSettings({ ...storedProviders, model_selected: "gemini", theme: "light", ...extra });
}

async function openSection(section: "general" | "providers") {
  useUiStore.getState().setActiveSettingsSection(section);
  const view = await renderInI18n(<SettingsScreen />);
  return view;
}

function menuButton(name: string) {
  return screen.getByRole("button", { name });
}

describe("SettingsScreen", () => {
  it("loads every showing and switches sections without losing edits", async () => {
    const native = installNative();
    const view = await openSection("providers");
    expect(native.argsOf("get_setting").filter((args) => args.key === "gemini")).toHaveLength(1);

    await user.type(screen.getByLabelText("Model"), "-pro");
    await user.click(screen.getByRole("button", { name: "General" }));
    expect(useUiStore.getState().activeSettingsSection).toBe("general");
    await user.click(screen.getByRole("button", { name: "AI Providers" }));
    expect(screen.getByLabelText("Model")).toHaveValue("gemini-2-pro");

    view.unmount();
    await openSection("providers");
    expect(screen.getByLabelText("Model")).toHaveValue("gemini-2");
  });

  it("closes with the back button", async () => {
    installNative();
    useUiStore.getState().setShowSettings(true);
    await openSection("general");
    await user.click(screen.getByRole("button", { name: "Back to main screen" }));
    expect(useUiStore.getState().showSettings).toBe(false);
  });
});

describe("ProviderSettings", () => {
  it("writes all six providers on Update, with edits made on two tabs", async () => {
    const native = installNative();
    await openSection("providers");

    await user.click(screen.getByRole("tab", { name: /OpenAI/ }));
    await user.type(screen.getByLabelText("API Key"), " sk-1 ");
    await user.click(screen.getByRole("tab", { name: /Claude/ }));
    await user.clear(screen.getByLabelText("Model"));
    await user.type(screen.getByLabelText("Model"), "claude-4");
    await user.click(screen.getByRole("button", { name: "Update" }));
    await flush();

    const written = Object.fromEntries(native.argsOf("update_setting").map((args) => [String(args.key), String(args.value)]));
    expect(written).toEqual({
      gemini: '{"api_url":"https://g","api_key":"gk","model":"gemini-2"}',
      openai: '{"api_url":"https://o","api_key":" sk-1 ","model":"gpt"}',
      grok: '{"api_url":"","api_key":"","model":""}',
      deepseek: '{"api_url":"","api_key":"","model":""}',
      lmstudio: '{"api_url":"http://127.0.0.1:1234","api_key":"","model":"local"}',
      claude: '{"api_url":"https://c","api_key":"ck","model":"claude-4"}',
    });
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent("Provider settings updated.");
    expect(status).toHaveAttribute("data-status", "success");
    expect(native.writesOf("model_selected")).toEqual([]);
  });

  it("shows a failed Update in red and keeps the edits", async () => {
    const native = installNative();
    native.failWrites("grok", "Failed to update setting: disk full");
    await openSection("providers");
    await user.type(screen.getByLabelText("API URL"), "/v2");
    await user.click(screen.getByRole("button", { name: "Update" }));
    await flush();

    const status = screen.getByRole("status");
    expect(status).toHaveTextContent("Failed to update provider settings.");
    expect(status).toHaveAttribute("data-status", "failure");
    expect(screen.getByLabelText("API URL")).toHaveValue("https://g/v2");
    expect(native.settings.get("gemini")).toContain("https://g/v2");
  });

  it("masks the key until the eye button shows it", async () => {
    installNative();
    await openSection("providers");
    const key = screen.getByLabelText("API Key");
    expect(key).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Show API key" }));
    expect(key).toHaveAttribute("type", "text");
    expect(screen.getByRole("button", { name: "Hide API key" })).toHaveAttribute("data-analytics-label", "Hide API Key");
  });

  it("makes the shown provider the active one", async () => {
    const native = installNative();
    await openSection("providers");
    expect(screen.getByRole("button", { name: "Current provider selected" })).toBeDisabled();
    await user.click(screen.getByRole("tab", { name: /DeepSeek/ }));
    const use = screen.getByRole("button", { name: "Use this provider" });
    expect(use).toHaveAttribute("data-analytics-label", "Use Provider DeepSeek");
    await user.click(use);
    await flush();
    expect(native.writesOf("model_selected")).toEqual(["deepseek"]);
    expect(screen.getByText("Active Provider", { exact: false })).toHaveTextContent("Active Provider: DeepSeek");
  });
});

describe("GeneralSettings", () => {
  it("choosing Claude in the provider menu makes it the provider AI Providers shows", async () => {
    const native = installNative();
    await openSection("general");
    await user.click(menuButton("AI Model:"));
    await user.click(within(screen.getByRole("listbox")).getByRole("option", { name: /Claude/ }));
    await flush();

    expect(native.writesOf("model_selected")).toEqual(["claude"]);
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "AI Providers" }));
    expect(screen.getByRole("tab", { name: /Claude/ })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("button", { name: "Current provider selected" })).toBeDisabled();
  });

  it.each([
    ["provider", "model_selected", () => useSettingsStore.getState().currentProvider, "gemini"],
    ["theme", "theme", () => useSettingsStore.getState().themeMode, "light"],
  ])("puts the old %s back when its write fails", async (_name, key, read, before) => {
    const native = installNative();
    native.failWrites(key, "Failed to update setting: locked");
    await openSection("general");
    const button = key === "theme" ? menuButton("Theme:") : menuButton("AI Model:");
    await user.click(button);
    const options = within(screen.getByRole("listbox")).getAllByRole("option");
    await user.click(options[options.length - 1]!);
    await flush();
    expect(read()).toBe(before);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it.each([
    ["Launch at Login", "startup_at_login", "set_launch_at_login"],
    ["Run last action when the main window opens", "run_last_action_when_windows_opens", "update_setting"],
  ])("puts the box %s back when its write fails", async (label, key, command) => {
    const native = installNative({ [key]: "false" });
    native.on(command, () => {
      throw "Failed";
    });
    await openSection("general");
    const box = screen.getByRole("checkbox", { name: label });
    await user.click(screen.getByText(label));
    expect(native.argsOf(command).length).toBeGreaterThan(0);
    await flush();
    expect(box).not.toBeChecked();
  });

  it("relabels the page in German at once and writes the language, also when chosen again", async () => {
    const native = installNative();
    await openSection("general");
    await user.click(menuButton("Language:"));
    await user.click(within(screen.getByRole("listbox")).getByRole("option", { name: /Deutsch/ }));
    expect(screen.getByRole("button", { name: "Allgemein" })).toBeInTheDocument();
    await flush();
    await user.click(menuButton("Sprache:"));
    await user.click(within(screen.getByRole("listbox")).getByRole("option", { name: /Deutsch/ }));
    await flush();
    expect(native.writesOf("language")).toEqual(["de", "de"]);
  });

  it("returns to the previous language without a message when the write fails", async () => {
    const native = installNative();
    native.failWrites("language", "Failed to update setting: locked");
    await openSection("general");
    await user.click(menuButton("Language:"));
    await user.click(within(screen.getByRole("listbox")).getByRole("option", { name: /Italiano/ }));
    await flush();
    expect(screen.getByRole("button", { name: "General" })).toBeInTheDocument();
  });
});

describe("DropdownMenu", () => {
  it("opens fixed below the button on the body and closes only by the rules", async () => {
    installNative();
    await openSection("general");
    const button = menuButton("Theme:");
    button.getBoundingClientRect = () => ({
      top: 100,
      bottom: 136,
      left: 220,
      right: 420,
      width: 200,
      height: 36,
      x: 220,
      y: 100,
      toJSON: () => ({}),
    });

    await user.click(button);
    const menu = screen.getByRole("listbox");
    expect(menu.parentElement).toBe(document.body);
    expect(menu).toHaveStyle({ position: "fixed", top: "140px", left: "220px", width: "200px", zIndex: "9999" });
    expect(within(menu).getByRole("option", { name: "Light" })).toHaveClass("font-semibold");

    fireEvent.mouseDown(menu);
    expect(screen.getByRole("listbox")).toBe(menu);
    await user.click(button);
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();

    await user.click(button);
    act(() => {
      fireEvent.mouseDown(document.body);
    });
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  // Keyboard: the focus arrives (by Tab, for the second menu) and Enter opens the menu.
  it.each([
    ["keyboard", "keyboard"],
    ["keyboard", "mouse"],
    ["mouse", "keyboard"],
    ["mouse", "mouse"],
  ] as const)(
    "opening the language menu by %s, then the theme menu by %s, leaves only the theme menu open",
    async (first, second) => {
      installNative();
      await openSection("general");
      const [language, theme] = [menuButton("Language:"), menuButton("Theme:")];

      if (first === "keyboard") {
        act(() => language.focus());
        await user.keyboard("{Enter}");
      } else {
        await user.click(language);
      }
      expect(screen.getByRole("listbox", { name: "Language:" })).toBeInTheDocument();

      if (second === "keyboard") {
        await user.tab();
        expect(document.activeElement).toBe(theme);
        await user.keyboard("{Enter}");
      } else {
        await user.click(theme);
      }
      expect(screen.getAllByRole("listbox").map((menu) => menu.getAttribute("aria-label"))).toEqual(["Theme:"]);
    },
  );

  it("closes when the focus leaves the button and the menu, not when it moves into the menu", async () => {
    installNative();
    await openSection("general");
    act(() => menuButton("Theme:").focus());
    await user.keyboard("{Enter}");
    const option = within(screen.getByRole("listbox")).getByRole("option", { name: "Dark" });
    act(() => option.focus());
    expect(screen.getByRole("listbox")).toBeInTheDocument();

    act(() => screen.getByRole("checkbox", { name: /launch at login/i }).focus());
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("shows flags with the country code standing in when the picture cannot load", async () => {
    installNative();
    await openSection("general");
    await user.click(menuButton("Language:"));
    const flag = within(screen.getByRole("option", { name: /Deutsch/ })).getByRole("img", { name: "DE" });
    expect(flag.getAttribute("src")).toMatch(/^https:\/\/.+\/de\.png$/);
    fireEvent.error(flag);
    expect(within(screen.getByRole("option", { name: /Deutsch/ })).getByRole("img", { name: "DE" })).toHaveTextContent("DE");
  });
});
