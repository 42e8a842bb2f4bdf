import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBackendEvents } from "./useBackendEvents";
import { deferred, installFakeNative, settle, type FakeNative } from "../test/fakeNative";
import { useSessionStore } from "../stores/sessionStore";
import { useUiStore } from "../stores/uiStore";
import { useShortcutStore } from "../shortcuts/shortcutStore";

const answer = (text: string) => ({ text, total_tokens: 5, prompt_tokens: 2, response_tokens: 3 });

function native(): FakeNative {
  return installFakeNative()
    .on("track_analytics_event", () => null)
    .on("insert_log", () => null)
    .on("improve_text", (args) => answer(`improved ${String(args.text)}`))
    .on("translate_text", (args) => answer(`translated ${String(args.text)}`));
}

function selectedText(text: string, auto = false, icon: string | null = "data:image/png;base64,AAAA") {
  return { text, app_name: "Editor", app_icon: icon, auto_run_last_action: auto };
}

async function mounted() {
  const view = renderHook(() => useBackendEvents());
  await settle(); // the subscriptions are confirmed asynchronously
  return view;
}

const session = () => useSessionStore.getState();
const actionCalls = (fake: FakeNative) => fake.calls.filter((call) => call.cmd.endsWith("_text"));

describe("useBackendEvents", () => {
  // The page's window cannot take the focus in jsdom; the focus steps are watched instead.
  beforeEach(() => {
    vi.spyOn(window, "focus").mockImplementation(() => {});
  });

  it("shows captured text on the main screen, with its source and a cleared answer", async () => {
    const fake = native();
    useUiStore.setState({ showSettings: true, focusedTabIndex: 2 });
    useSessionStore.setState({ aiResponse: "old", error: "old error", totalTokens: 4, noCorrections: true, isLoading: true });
    await mounted();
    fake.emit("selected-text", selectedText("captured words"));
    expect(useUiStore.getState()).toMatchObject({ showSettings: false, focusedTabIndex: -1 });
    expect(session()).toMatchObject({
      selectedText: "captured words",
      sourceApp: "Editor",
      sourceAppIcon: "data:image/png;base64,AAAA",
      aiResponse: "",
      error: "",
      totalTokens: 0,
      noCorrections: false,
      isLoading: true, // a request still running keeps running
    });
    expect(actionCalls(fake)).toEqual([]);
  });

  it("focuses the page at once and again after 60 and 180 ms, and clears pending focus steps on unmount", async () => {
    const fake = native();
    const focus = vi.mocked(window.focus);
    const view = await mounted();
    vi.useFakeTimers();
    try {
      fake.emit("app-shown", { auto_run_last_action: false });
      expect(focus).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(59);
      expect(focus).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(1);
      expect(focus).toHaveBeenCalledTimes(2);
      vi.advanceTimersByTime(120);
      expect(focus).toHaveBeenCalledTimes(3);

      fake.emit("app-shown", { auto_run_last_action: false });
      view.unmount();
      vi.advanceTimersByTime(500);
      expect(focus).toHaveBeenCalledTimes(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it("runs the action that was active when the capture arrived, over the captured text", async () => {
    const fake = native();
    useSessionStore.setState({ activeTab: "translate" });
    await mounted();
    fake.emit("selected-text", selectedText("Hola", true));
    await settle();
    expect(fake.argsOf("translate_text")).toEqual([{ text: "Hola" }]);
    expect(session()).toMatchObject({ aiResponse: "translated Hola", isLoading: false });
  });

  it("runs nothing for a capture with empty text, even with the automatic run", async () => {
    const fake = native();
    useSessionStore.setState({ selectedText: "before", aiResponse: "old" });
    await mounted();
    fake.emit("selected-text", selectedText("", true, null));
    await settle();
    expect(session()).toMatchObject({ selectedText: "", aiResponse: "", sourceAppIcon: null });
    expect(actionCalls(fake)).toEqual([]);
  });

  it("runs the active action again on app-shown only when the input holds text", async () => {
    const fake = native();
    useSessionStore.setState({ selectedText: "  ", aiResponse: "kept", sourceApp: "Mail" });
    await mounted();
    fake.emit("app-shown", { auto_run_last_action: true });
    await settle();
    expect(actionCalls(fake)).toEqual([]);
    expect(session()).toMatchObject({ aiResponse: "kept", sourceApp: "Mail" });

    useSessionStore.setState({ selectedText: "draft" });
    fake.emit("app-shown", { auto_run_last_action: true });
    await settle();
    expect(fake.argsOf("improve_text")).toEqual([{ text: "draft" }]);
    fake.emit("app-shown", { auto_run_last_action: false });
    await settle();
    expect(fake.argsOf("improve_text")).toHaveLength(1);
  });

  it("shows the settings on show-settings without a focus step", async () => {
    const fake = native();
    const focus = vi.mocked(window.focus);
    useUiStore.setState({ activeSettingsSection: "history" });
    await mounted();
    fake.emit("show-settings", null);
    expect(useUiStore.getState()).toMatchObject({ showSettings: true, activeSettingsSection: "history" });
    expect(focus).not.toHaveBeenCalled();
  });

  it("drops all three events while execution is suspended", async () => {
    const fake = native();
    useShortcutStore.setState({ isExecutionSuspended: true });
    useSessionStore.setState({ selectedText: "draft" });
    useUiStore.setState({ focusedTabIndex: 1 });
    await mounted();
    fake.emit("selected-text", selectedText("new", true));
    fake.emit("app-shown", { auto_run_last_action: true });
    fake.emit("show-settings", null);
    await settle();
    expect(session().selectedText).toBe("draft");
    expect(useUiStore.getState()).toMatchObject({ showSettings: false, focusedTabIndex: 1 });
    expect(actionCalls(fake)).toEqual([]);
  });

  it("lets only the later request through when Enter starts one while an automatic run waits", async () => {
    const automatic = deferred<ReturnType<typeof answer>>();
    const fake = native().on("improve_text", () => automatic.promise);
    await mounted();
    fake.emit("selected-text", selectedText("text", true));
    const { runAction } = await import("../actions/runAction");
    await runAction("translate");
    automatic.resolve(answer("automatic answer"));
    await settle();
    expect(session().aiResponse).toBe("translated text");
  });

  it("ends the subscriptions when unmounted", async () => {
    const fake = native();
    const view = await mounted();
    view.unmount();
    fake.emit("selected-text", selectedText("late"));
    fake.emit("show-settings", null);
    expect(session().selectedText).toBe("");
    expect(useUiStore.getState().showSettings).toBe(false);
  });
});
