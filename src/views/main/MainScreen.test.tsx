import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../../app/App";
import { I18nProvider } from "../../i18n";
import { createDefaultActionPreferences } from "../../stores/actionPreferences";
import { useActionPreferencesStore } from "../../stores/actionPreferencesStore";
import { useSessionStore } from "../../stores/sessionStore";
import { useUiStore } from "../../stores/uiStore";
import { deferred, installFakeNative, settingsTable, settle, type FakeNative } from "../../test/fakeNative";
import { TextPanes, type TextPanesProps } from "./TextPanes";
import { NO_CORRECTIONS_MARKER } from "../../actions/runAction";

const answer = (text: string, total_tokens = 5) => ({ text, total_tokens, prompt_tokens: 2, response_tokens: 3 });

// These tests render the whole page; the first one also pays for warming it up.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  vi.unstubAllGlobals();
});

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

/** The whole page on the main screen, over a fake native side. */
async function startPage(settings: Record<string, string | null> = {}): Promise<FakeNative> {
  const stored: Record<string, string | null> = { translate_first_click_notice_pending: "false", ...settings };
  const fake = installFakeNative()
    .on("get_setting", settingsTable(stored))
    .on("update_setting", (args) => {
      stored[String(args.key)] = String(args.value);
      return null;
    })
    .on("get_ai_metadata", () => ({ provider_id: "claude", provider: "Claude", model: "sonnet" }))
    .on("set_window_mode", () => null)
    .on("track_analytics_event", () => null)
    .on("insert_log", () => null)
    .on("hide_window", () => null)
    .on("paste_to_app", () => null);
  for (const action of ["improve", "translate", "rephrase", "fix_spelling"]) {
    fake.on(`${action}_text`, (args) => answer(`${action}: ${String(args.text)}`));
  }
  render(
    <I18nProvider>
      <App />
    </I18nProvider>,
  );
  await settle();
  await nextFrame(); // the input takes the focus one frame after the screen shows
  return fake;
}

const tab = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`) });
const button = (name: string) => screen.getByRole("button", { name });
const input = () => screen.getByPlaceholderText("Select text in another app and press ⌘K to capture it here.");
const responsePane = () => screen.getByTestId("response-pane");
/** The opacity an element is drawn at: the product of its own and its ancestors' opacity classes. */
function drawnOpacity(element: Element): number {
  let opacity = 1;
  for (let node: Element | null = element; node; node = node.parentElement) {
    for (const name of node.classList) {
      const match = /^(disabled:)?opacity-(\d+)$/.exec(name);
      if (!match) continue;
      if (match[1] && !(node as HTMLButtonElement).disabled) continue;
      opacity *= Number(match[2]) / 100;
    }
  }
  return opacity;
}
const ranActions = (fake: FakeNative) => fake.calls.filter((call) => call.cmd.endsWith("_text"));

describe("MainScreen: running actions", () => {
  it("runs a tab's action over the input and shows the answer with its status line", async () => {
    const fake = await startPage();
    fireEvent.change(input(), { target: { value: "a 😀 smile" } });
    expect(screen.getByTestId("status-bar")).toHaveTextContent("input chars: 10");
    fireEvent.click(tab("Rephrase"));
    await settle();
    expect(fake.argsOf("rephrase_text")).toEqual([{ text: "a 😀 smile" }]);
    expect(responsePane()).toHaveTextContent("rephrase: a 😀 smile");
    const status = screen.getByTestId("status-bar");
    expect(status).toHaveTextContent("output chars: 20");
    expect(status).toHaveTextContent("tokens: 5");
    expect(status).toHaveTextContent("time: <1s");
    expect(status).toHaveTextContent("AI Provider: Claude");
    expect(within(status).getByRole("img", { name: "Claude" })).toBeInTheDocument();
    expect(status).toHaveTextContent("model: sonnet");
    expect(tab("Rephrase")).toHaveAttribute("aria-pressed", "true");
  });

  it("counts an empty input as 0", async () => {
    await startPage();
    expect(screen.getByTestId("status-bar")).toHaveTextContent("input chars: 0");
  });

  it("disables the tabs while a request runs and shows how to cancel it", async () => {
    const fake = await startPage();
    fake.on("improve_text", () => new Promise(() => {}));
    act(() => useSessionStore.setState({ selectedText: "text" }));
    fireEvent.click(tab("Improve"));
    await settle();
    expect(responsePane()).toHaveTextContent("Press Esc to cancel the request.");
    expect(responsePane().querySelector(".lds-ripple")).not.toBeNull();
    for (const label of ["Improve", "Translate", "Rephrase", "Fix Spelling"]) expect(tab(label)).toBeDisabled();
    expect(button("Copy")).toBeDisabled();
    expect(screen.getByTestId("status-bar")).toHaveTextContent("time: 0s");
    // The binding label is drawn at 40 % in all, the greyed tab's own opacity included.
    expect(drawnOpacity(within(tab("Improve")).getByText("⌘I"))).toBeCloseTo(0.4);
  });

  it("labels each tab with its binding and gives only the focused tab a tab stop", async () => {
    await startPage();
    const improve = tab("Improve");
    expect(improve).toHaveAttribute("title", "Improve (⌘I)");
    expect(improve).toHaveAttribute("data-tab", "improve");
    expect(improve).toHaveAttribute("data-analytics-label", "Improve");
    expect(improve).toHaveAttribute("tabindex", "-1");
    act(() => useUiStore.getState().setFocusedTabIndex(1));
    expect(tab("Translate")).toHaveAttribute("tabindex", "0");
    expect(tab("Translate")).toHaveFocus();
    expect(tab("Translate")).toHaveAttribute("aria-pressed", "true");
    expect(improve).toHaveAttribute("aria-pressed", "false");
  });

  it("moves between tabs with the arrow keys and runs the focused one with Enter or Space", async () => {
    const fake = await startPage();
    act(() => useSessionStore.setState({ selectedText: "text" }));
    act(() => useUiStore.getState().setFocusedTabIndex(0));
    fireEvent.keyDown(tab("Improve"), { key: "ArrowLeft", code: "ArrowLeft" });
    expect(useUiStore.getState().focusedTabIndex).toBe(3);
    fireEvent.keyDown(tab("Fix Spelling"), { key: "ArrowRight", code: "ArrowRight" });
    expect(tab("Improve")).toHaveFocus();
    fireEvent.keyDown(tab("Improve"), { key: "ArrowRight", code: "ArrowRight" });
    fireEvent.keyDown(tab("Translate"), { key: "ArrowRight", code: "ArrowRight" });
    fireEvent.keyDown(tab("Rephrase"), { key: "Enter", code: "Enter" });
    await settle();
    fireEvent.keyDown(tab("Rephrase"), { key: " ", code: "Space" });
    await settle();
    expect(ranActions(fake).map((call) => call.cmd)).toEqual(["rephrase_text", "rephrase_text"]);
  });

  it("keeps Copy, Insert and the settings button with every action disabled", async () => {
    await startPage();
    const preferences = createDefaultActionPreferences();
    for (const id of ["improve", "translate", "rephrase", "fix_spelling"] as const) preferences.enabledActions[id] = false;
    act(() => useActionPreferencesStore.setState({ preferences }));
    expect(screen.queryAllByRole("button").filter((element) => element.hasAttribute("data-tab"))).toEqual([]);
    expect(button("Copy")).toBeInTheDocument();
    expect(button("Insert ⌘ N")).toBeInTheDocument();
    expect(button("Settings")).toHaveAttribute("data-analytics-label", "Open Settings");
  });

  it("opens the settings at the section last chosen", async () => {
    await startPage();
    act(() => useUiStore.setState({ activeSettingsSection: "history" }));
    fireEvent.click(button("Settings"));
    expect(useUiStore.getState()).toMatchObject({ showSettings: true, activeSettingsSection: "history" });
  });
});

describe("MainScreen: Copy, Insert and move-up", () => {
  it("copies the answer to the clipboard and hides the window", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const fake = await startPage();
    act(() => useSessionStore.setState({ aiResponse: "the answer" }));
    fireEvent.click(button("Copy"));
    await settle();
    expect(writeText).toHaveBeenCalledWith("the answer");
    expect(fake.argsOf("hide_window")).toHaveLength(1);
  });

  it("shows a failed copy instead of the answer and keeps the buttons usable", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: vi.fn().mockRejectedValue(new Error("denied")) } });
    await startPage();
    act(() => useSessionStore.setState({ aiResponse: "the answer" }));
    fireEvent.click(button("Copy"));
    await settle();
    expect(responsePane()).toHaveTextContent("Failed to copy to clipboard.");
    expect(responsePane()).not.toHaveTextContent("the answer");
    expect(button("Copy")).toBeEnabled();
  });

  it("inserts into the source application, and focuses Insert when an answer arrives", async () => {
    const fake = await startPage();
    act(() => useSessionStore.setState({ selectedText: "text", sourceApp: "Mail" }));
    fireEvent.click(tab("Improve"));
    await settle();
    const insert = button("Insert ⌘ N");
    expect(insert).toHaveFocus();
    expect(insert).toHaveAttribute("title", "Insert (⌘N)");
    fireEvent.click(insert);
    await settle();
    expect(fake.argsOf("paste_to_app")).toEqual([{ text: "improve: text", appName: "Mail" }]);

    fake.on("paste_to_app", () => {
      throw "Failed to paste";
    });
    fireEvent.click(insert);
    await settle();
    expect(responsePane()).toHaveTextContent("Failed to insert text.");
  });

  it("moves the answer into the input and clears the answer state", async () => {
    await startPage();
    act(() => useSessionStore.setState({ selectedText: "old", aiResponse: "new text", totalTokens: 5, elapsedTime: 2 }));
    fireEvent.click(button("Move AI response to input"));
    expect(input()).toHaveValue("new text");
    expect(useSessionStore.getState()).toMatchObject({ aiResponse: "", error: "", totalTokens: 0, elapsedTime: 0 });
    expect(button("Move AI response to input")).toBeDisabled();
  });

  it("enables the buttons for an answer of blanks, which then change nothing", async () => {
    const writeText = vi.fn();
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const fake = await startPage();
    act(() => useSessionStore.setState({ selectedText: "kept", aiResponse: "   " }));
    for (const name of ["Copy", "Insert ⌘ N", "Move AI response to input"]) {
      expect(button(name)).toBeEnabled();
      fireEvent.click(button(name));
    }
    await settle();
    expect(writeText).not.toHaveBeenCalled();
    expect(fake.argsOf("paste_to_app")).toEqual([]);
    expect(input()).toHaveValue("kept");
  });

  it("shows the green banner after a Fix Spelling without corrections, with the buttons disabled", async () => {
    const fake = await startPage();
    fake.on("fix_spelling_text", (args) => answer(`${NO_CORRECTIONS_MARKER}\n${String(args.text)}`));
    act(() => useSessionStore.setState({ selectedText: "Fine text." }));
    fireEvent.click(tab("Fix Spelling"));
    await settle();
    expect(responsePane()).toHaveTextContent("✓ No corrections needed.");
    for (const name of ["Copy", "Insert ⌘ N", "Move AI response to input"]) expect(button(name)).toBeDisabled();
    fireEvent.keyDown(input(), { key: "n", code: "KeyN", metaKey: true });
    await settle();
    expect(fake.argsOf("paste_to_app")).toEqual([]);
    fireEvent.click(button("Clear AI response"));
    expect(useSessionStore.getState().aiResponse).toBe("");
    expect(responsePane()).toHaveTextContent("✓ No corrections needed.");
  });
});

describe("MainScreen: the translate notice", () => {
  it.each([["true"], ["TRUE "]])("opens once per showing with the setting %j, even with an empty input", async (pending) => {
    const fake = await startPage({ translate_first_click_notice_pending: pending });
    fireEvent.click(tab("Translate"));
    const dialog = await screen.findByRole("dialog", { name: "Translate Prompt Setup" });
    expect(dialog).toHaveTextContent(
      "Before using Translate, configure the language to translate from in this action's prompt under Settings > Actions.",
    );
    expect(within(dialog).getByText("Translate", { selector: "strong" })).toBeInTheDocument();
    expect(fake.argsOf("update_setting")).toContainEqual({ key: "translate_first_click_notice_pending", value: "false" });
    expect(useUiStore.getState().focusedTabIndex).toBe(1);

    fireEvent.keyDown(document.activeElement!, { key: "Escape", code: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => useSessionStore.setState({ selectedText: "Hola" }));
    fireEvent.click(tab("Translate"));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.argsOf("translate_text")).toEqual([{ text: "Hola" }]);
  });

  it("leads to the Translate prompt in the settings without running the action", async () => {
    const fake = await startPage({ translate_first_click_notice_pending: "true" });
    act(() => useSessionStore.setState({ selectedText: "Hola" }));
    fireEvent.click(tab("Translate"));
    fireEvent.click(await screen.findByRole("button", { name: "Open Prompt Settings" }));
    expect(useUiStore.getState()).toMatchObject({
      showSettings: true,
      activeSettingsSection: "actions",
      activeSettingsActionId: "translate",
    });
    await settle();
    expect(ranActions(fake)).toEqual([]);
  });

  it("opens again at the next showing when the setting could not be written", async () => {
    const fake = await startPage({ translate_first_click_notice_pending: "true" });
    fake.on("update_setting", () => {
      throw "Failed to update setting: locked";
    });
    fireEvent.click(tab("Translate"));
    fireEvent.mouseDown(await screen.findByTestId("message-modal-overlay"));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => useUiStore.getState().setShowSettings(true));
    act(() => useUiStore.getState().setShowSettings(false));
    await settle();
    fireEvent.click(tab("Translate"));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("writes nothing and runs nothing when the settings open while the setting is being read", async () => {
    const fake = await startPage({ translate_first_click_notice_pending: "true" });
    const read = deferred<string>();
    fake.on("get_setting", (args) => (args.key === "translate_first_click_notice_pending" ? read.promise : null));
    act(() => useSessionStore.setState({ selectedText: "Hola" }));
    fireEvent.click(tab("Translate"));
    // The tray's Settings item, before the answer arrives.
    act(() => useUiStore.getState().setShowSettings(true));
    read.resolve("true");
    await settle();

    expect(fake.argsOf("update_setting")).not.toContainEqual({ key: "translate_first_click_notice_pending", value: "false" });
    expect(ranActions(fake)).toEqual([]);
    expect(screen.queryByRole("dialog", { name: "Translate Prompt Setup" })).toBeNull();
  });

  it("is passed by by the key binding, and a failed read lets the action run", async () => {
    const fake = await startPage({ translate_first_click_notice_pending: "true" });
    act(() => useSessionStore.setState({ selectedText: "Hola" }));
    fireEvent.keyDown(input(), { key: "t", code: "KeyT", metaKey: true });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.argsOf("translate_text")).toHaveLength(1);

    fake.on("get_setting", () => {
      throw "Failed to get setting: locked";
    });
    fireEvent.click(tab("Translate"));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.argsOf("translate_text")).toHaveLength(2);
  });
});

describe("MainScreen: header, model and focus", () => {
  it("names the keys the Linux way when the native side says it runs on Linux", async () => {
    window.__velmoraHost = { platform: "linux" };
    try {
      await startPage();
      expect(screen.getByPlaceholderText("Select text in another app and press Super+K to capture it here.")).toBeInTheDocument();
      expect(tab("Improve")).toHaveAttribute("title", "Improve (Super+I)");
      expect(button("Insert Super+N")).toHaveAttribute("title", "Insert (Super+N)");
    } finally {
      delete window.__velmoraHost;
    }
  });

  it("names the source application with its icon, and falls back to the glyph when the icon breaks", async () => {
    await startPage();
    act(() => useSessionStore.setState({ selectedText: "text", sourceApp: "Mail", sourceAppIcon: "data:image/png;base64,AAAA" }));
    const icon = screen.getByRole("img", { name: "Mail icon" });
    fireEvent.error(icon);
    expect(useSessionStore.getState().sourceAppIcon).toBeNull();
    expect(screen.getByTestId("source-app-fallback-icon")).toBeInTheDocument();
    expect(screen.getByText("Mail")).toHaveClass("font-bold");
  });

  it("shows the product line with the shortcut hint while the input holds only blanks", async () => {
    await startPage();
    act(() => useSessionStore.setState({ selectedText: "  \n", sourceApp: "Mail" }));
    expect(screen.getByRole("img", { name: "Velmora logo" })).toBeInTheDocument();
    expect(screen.getByRole("banner")).toHaveTextContent("Velmora · Select text in any app and press ⌘K");
    expect(screen.getByText("Velmora", { selector: "strong" })).toHaveClass("font-bold");
  });

  it.each([[""], ["   "]])("shows the no-model badge for a model of %j", async (model) => {
    await startPage();
    act(() => useSessionStore.setState({ aiModel: model }));
    expect(screen.getByText("no model selected")).toBeInTheDocument();
  });

  it("focuses the input one frame after showing and after each focus request, caret placed as asked", async () => {
    useSessionStore.setState({ selectedText: "some words" });
    await startPage();
    const field = input() as HTMLTextAreaElement;
    expect(field).toHaveFocus();
    expect(field.selectionStart).toBe(0);
    act(() => button("Copy").focus());
    act(() => useUiStore.getState().requestMainInputFocus("end"));
    await nextFrame();
    expect(field).toHaveFocus();
    expect(field.selectionStart).toBe("some words".length);
  });

  it("clears the input and puts the caret back in it", async () => {
    await startPage();
    act(() => useSessionStore.setState({ selectedText: "some words" }));
    act(() => button("Settings").focus());
    fireEvent.click(button("Clear input text"));
    expect(input()).toHaveValue("");
    expect(screen.queryByRole("button", { name: "Clear input text" })).toBeNull();
    await nextFrame();
    expect(input()).toHaveFocus();
  });

  it("carries every analytics label", async () => {
    await startPage();
    act(() => useSessionStore.setState({ selectedText: "x", aiResponse: "y" }));
    const labels = Array.from(document.querySelectorAll("[data-analytics-label]")).map((element) =>
      element.getAttribute("data-analytics-label"),
    );
    expect(labels).toEqual(
      expect.arrayContaining([
        "Improve",
        "Translate",
        "Rephrase",
        "Fix Spelling",
        "Copy",
        "Insert",
        "Open Settings",
        "Clear Input",
        "Move AI Response To Input",
        "Clear AI Response",
      ]),
    );
  });
});

describe("TextPanes: response pane states", () => {
  const idle: Omit<TextPanesProps, "inputRef"> = {
    selectedText: "",
    aiResponse: "",
    isLoading: false,
    error: "",
    noCorrections: false,
    requestCancelled: false,
    canMoveResponseUp: false,
    showAppShortcutLabel: "⌘K",
    onSelectedTextChange: () => {},
    onAiResponseChange: () => {},
    onMoveUp: () => {},
  };

  it.each([
    [
      "loading wins over everything",
      { isLoading: true, requestCancelled: true, error: "e", aiResponse: "a" },
      "Press Esc to cancel the request.",
    ],
    ["then the cancelled banner", { requestCancelled: true, noCorrections: true, error: "e" }, "Query cancelled by user."],
    ["then the no-corrections banner", { noCorrections: true, error: "e", aiResponse: "a" }, "✓ No corrections needed."],
    ["then the error", { error: "Bad key", aiResponse: "a" }, "Bad key"],
    ["then the answer, white space kept", { aiResponse: "line one\n  line two" }, "line one\n  line two"],
    ["else the placeholder", {}, "AI response will appear here…"],
  ])("%s", (_case, state, shown) => {
    render(
      <I18nProvider>
        <TextPanes {...idle} {...state} inputRef={{ current: null }} />
      </I18nProvider>,
    );
    expect(screen.getByTestId("response-pane").textContent).toBe(shown);
  });

  it("lets the input and the answer take their direction from their own text", () => {
    render(
      <I18nProvider>
        <TextPanes {...idle} selectedText="مرحبا English و ١٢٣" aiResponse="שלום עולם" inputRef={{ current: null }} />
      </I18nProvider>,
    );
    expect(screen.getByRole("textbox")).toHaveAttribute("dir", "auto");
    const answer = within(screen.getByTestId("response-pane")).getByText("שלום עולם");
    expect(answer).toHaveAttribute("dir", "auto");
  });
});

describe("MainScreen: scroll indicators", () => {
  it("shows an indicator for a pane whose content overflows", async () => {
    await startPage();
    const field = input();
    Object.defineProperty(field, "clientHeight", { configurable: true, value: 100 });
    Object.defineProperty(field, "scrollHeight", { configurable: true, value: 1000 });
    act(() => useSessionStore.setState({ selectedText: "long\n".repeat(100) }));
    await waitFor(() => expect(screen.getByTestId("scroll-indicator-thumb").style.height).toBe("28px"));
    field.scrollTop = 900;
    fireEvent.scroll(field);
    expect(screen.getByTestId("scroll-indicator-thumb").style.transform).toBe("translateY(64px)");
  });
});
