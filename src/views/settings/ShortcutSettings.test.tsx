import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import { acceptedBinding } from "./ShortcutCaptureButton";
import { SettingsScreen } from "./SettingsScreen";
import { SHOW_APP_HIGHLIGHT_MS } from "./ShortcutSettings";
import { useShortcutStore } from "../../shortcuts";
import { useUiStore } from "../../stores";
import { deferred } from "../../test/fakeNative";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

interface Keys {
  code: string;
  key?: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

const noModifiers = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };

async function openShortcuts(settings: Record<string, string> = {}) {
  const native = installNativeWithSettings(settings);
  native.on("update_show_app_shortcut", () => null);
  await useShortcutStore.getState().loadShortcuts();
  useUiStore.getState().setActiveSettingsSection("shortcuts");
  const view = await renderInI18n(<SettingsScreen />);
  return { native, view };
}

function field(name: string): HTMLElement {
  return screen.getByRole("button", { name });
}

async function press(target: HTMLElement, keys: Keys) {
  await act(async () => {
    fireEvent.keyDown(target, { key: keys.key ?? keys.code, ...noModifiers, ...keys });
  });
}

async function startRecording(target: HTMLElement) {
  await act(async () => {
    target.focus();
  });
}

async function leave(target: HTMLElement) {
  await act(async () => {
    target.blur();
  });
  await flush();
}

function keycaps(target: HTMLElement): string[] {
  return Array.from(target.querySelectorAll("kbd"), (cap) => cap.textContent ?? "");
}

function commandOrder(native: { calls: { cmd: string }[] }, names: string[]): string[] {
  return native.calls.map((call) => call.cmd).filter((cmd) => names.includes(cmd));
}

afterEach(() => {
  vi.useRealTimers();
});

describe("acceptedBinding", () => {
  it.each<[string, Keys, boolean, string | null]>([
    ["F5 alone on the show-app field", { code: "F5" }, true, null],
    ["Shift alone on the show-app field", { code: "ShiftLeft", shiftKey: true }, true, null],
    ["Option+Space on the show-app field", { code: "Space", altKey: true }, true, "Alt+Space"],
    ["F5 alone on an action field", { code: "F5" }, false, "F5"],
    ["K alone on an action field", { code: "KeyK" }, false, null],
    ["Command+Shift+K on an action field", { code: "KeyK", metaKey: true, shiftKey: true }, false, "Meta+Shift+KeyK"],
  ])("%s", (_case, keys, showApp, expected) => {
    const binding = acceptedBinding({ ...noModifiers, ...keys }, showApp);
    expect(binding ? [...binding.modifiers, binding.code].join("+") : null).toBe(expected);
  });
});

describe("ShortcutSettings", () => {
  it("refuses ⌘T for Improve while Translate holds it, saves nothing and stays suspended", async () => {
    const { native } = await openShortcuts();
    const improve = field("Improve");
    await startRecording(improve);
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(true);
    await press(improve, { code: "KeyT", key: "t", metaKey: true });
    await leave(improve);

    expect(screen.getByText("Already used by Translate.")).toBeInTheDocument();
    expect(native.writesOf("shortcuts")).toEqual([]);
    expect(screen.getByRole("button", { name: "Update" })).toBeEnabled();
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(true);
  });

  it("commits the last of ⌘J and ⌘L when Tab leaves the field", async () => {
    const { native } = await openShortcuts();
    const rephrase = field("Rephrase");
    await startRecording(rephrase);
    await press(rephrase, { code: "KeyJ", metaKey: true });
    await press(rephrase, { code: "KeyL", metaKey: true });
    // Tab without modifiers is left to the browser, which moves the focus on.
    await press(rephrase, { code: "Tab", key: "Tab" });
    await leave(rephrase);

    const written = JSON.parse(native.writesOf("shortcuts")[0]!);
    expect(written.actions.rephrase).toEqual({ modifiers: ["Meta"], code: "KeyL" });
    expect(keycaps(field("Rephrase"))).toEqual(["⌘", "L"]);
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(false);
  });

  it("records Control+Q, the window's Quit, and keeps it from the window", async () => {
    const { native } = await openShortcuts();
    const showApp = field("Show application");
    await startRecording(showApp);
    let reachedWindow = true;
    await act(async () => {
      reachedWindow = fireEvent.keyDown(showApp, { key: "q", ...noModifiers, code: "KeyQ", ctrlKey: true });
    });
    // A key whose default is prevented stays with the page; only the others reach the window.
    expect(reachedWindow).toBe(false);
    await leave(showApp);
    expect(native.argsOf("update_show_app_shortcut")).toEqual([{ binding: { modifiers: ["Control"], code: "KeyQ" } }]);
  });

  it("records Shift+Tab as ⇧Tab", async () => {
    await openShortcuts();
    const improve = field("Improve");
    await startRecording(improve);
    await press(improve, { code: "Tab", key: "Tab", shiftKey: true });
    expect(keycaps(improve)).toEqual(["⇧", "Tab"]);
    expect(document.activeElement).toBe(improve);
  });

  it("Escape after ⌘J ends recording without saving; Update saves it", async () => {
    const { native } = await openShortcuts();
    const translate = field("Translate");
    await startRecording(translate);
    await press(translate, { code: "KeyJ", metaKey: true });
    await press(translate, { code: "Escape", key: "Escape" });
    await flush();

    expect(document.activeElement).not.toBe(translate);
    expect(native.writesOf("shortcuts")).toEqual([]);
    expect(keycaps(translate)).toEqual(["⌘", "J"]);
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    await flush();
    expect(JSON.parse(native.writesOf("shortcuts")[0]!).actions.translate).toEqual({ modifiers: ["Meta"], code: "KeyJ" });
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(false);
  });

  it("pauses the system-wide shortcut while the show-app field records and sends the new binding before resuming", async () => {
    const { native, view } = await openShortcuts();
    const showApp = field("Show application");
    await startRecording(showApp);
    await flush();
    // The resume of the view's first showing, then the pause: nothing in between that could
    // overtake the pause on its way.
    expect(commandOrder(native, ["pause_show_app_shortcut", "resume_show_app_shortcut"])).toEqual([
      "resume_show_app_shortcut",
      "pause_show_app_shortcut",
    ]);

    native.calls.length = 0;
    await press(showApp, { code: "Space", altKey: true, ctrlKey: true });
    await leave(showApp);
    expect(commandOrder(native, ["update_show_app_shortcut", "pause_show_app_shortcut", "resume_show_app_shortcut"])).toEqual([
      "update_show_app_shortcut",
      "resume_show_app_shortcut",
    ]);
    expect(native.argsOf("update_show_app_shortcut")).toEqual([{ binding: { modifiers: ["Control", "Alt"], code: "Space" } }]);

    native.calls.length = 0;
    view.unmount();
    expect(commandOrder(native, ["resume_show_app_shortcut"])).toEqual(["resume_show_app_shortcut"]);
  });

  it("shows the native text of a failed show-app save and returns the field to the stored binding", async () => {
    const { native } = await openShortcuts();
    native.on("update_show_app_shortcut", () => {
      throw "Failed to register shortcut: the combination is taken";
    });
    const showApp = field("Show application");
    await startRecording(showApp);
    await press(showApp, { code: "KeyJ", metaKey: true, shiftKey: true });
    await leave(showApp);

    expect(screen.getByRole("alert")).toHaveTextContent("Failed to register shortcut: the combination is taken");
    expect(keycaps(field("Show application"))).toEqual(["⌘", "K"]);
  });

  it("a change of the stored bindings drops the other slots' unsaved changes, keeps the conflict message and the recording field's binding", async () => {
    const { native } = await openShortcuts();
    const [improve, translate, rephrase, fixSpelling] = ["Improve", "Translate", "Rephrase", "Fix Spelling"].map(field);
    await startRecording(improve);
    await press(improve, { code: "KeyT", metaKey: true });
    await leave(improve);
    await startRecording(translate);
    await press(translate, { code: "KeyJ", metaKey: true });
    await press(translate, { code: "Escape", key: "Escape" });
    await flush();
    expect([keycaps(improve), keycaps(translate)]).toEqual([
      ["⌘", "T"],
      ["⌘", "J"],
    ]);

    // Rephrase is saved, and its save fails while Fix Spelling records a binding of its own.
    const write = deferred<null>();
    native.on("update_setting", () => write.promise);
    await startRecording(rephrase);
    await press(rephrase, { code: "KeyL", metaKey: true });
    await startRecording(fixSpelling);
    await flush();
    expect([keycaps(improve), keycaps(translate), keycaps(rephrase)]).toEqual([
      ["⌘", "I"],
      ["⌘", "T"],
      ["⌘", "L"],
    ]);
    await press(fixSpelling, { code: "KeyU", metaKey: true });
    await act(async () => write.reject("database is locked"));
    await flush();

    expect(keycaps(rephrase)).toEqual(["⌘", "R"]);
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to save shortcut.");
    expect(screen.getByText("Already used by Translate.")).toBeInTheDocument();
    expect(fixSpelling).toHaveAttribute("data-recording");
    expect(keycaps(fixSpelling)).toEqual(["⌘", "U"]);
    native.on("update_setting", () => null);
    await leave(fixSpelling);
    expect(JSON.parse(native.writesOf("shortcuts").at(-1)!).actions.fix_spelling).toEqual({ modifiers: ["Meta"], code: "KeyU" });
  });

  it("Tab after an accepted key reaches the next field, which records while the save runs; saves queue", async () => {
    const { native } = await openShortcuts();
    const writes: { value: string; done: ReturnType<typeof deferred<null>> }[] = [];
    native.on("update_setting", (args) => {
      const done = deferred<null>();
      writes.push({ value: String(args.value), done });
      return done.promise;
    });
    const [improve, translate, rephrase] = [field("Improve"), field("Translate"), field("Rephrase")];
    await startRecording(improve);
    await press(improve, { code: "KeyJ", metaKey: true });
    // The browser's Tab: the old field loses the focus, the next one takes it.
    await startRecording(translate);
    await flush();
    expect(writes).toHaveLength(1);
    expect(translate).toBeEnabled();
    expect(document.activeElement).toBe(translate);
    expect(translate).toHaveAttribute("data-recording");
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(true);

    await press(translate, { code: "KeyY", metaKey: true });
    await startRecording(rephrase);
    await flush();
    // The second save waits for the first one.
    expect(writes).toHaveLength(1);
    await act(async () => writes[0]!.done.resolve(null));
    await flush();
    expect(writes).toHaveLength(2);
    const second = JSON.parse(writes[1]!.value);
    expect(second.actions.improve).toEqual({ modifiers: ["Meta"], code: "KeyJ" });
    expect(second.actions.translate).toEqual({ modifiers: ["Meta"], code: "KeyY" });
    await act(async () => writes[1]!.done.resolve(null));
    await flush();
    expect(rephrase).toHaveAttribute("data-recording");
    expect(keycaps(translate)).toEqual(["⌘", "Y"]);
  });

  it.each<[string, () => void]>([
    ["the window loses the focus", () => window.dispatchEvent(new FocusEvent("blur"))],
    [
      "the window is hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("ends the show-app recording with its commit when %s, and resumes the system-wide shortcut", async (_case, leaveWindow) => {
    const { native } = await openShortcuts();
    const showApp = field("Show application");
    await startRecording(showApp);
    await press(showApp, { code: "KeyJ", metaKey: true, shiftKey: true });
    native.calls.length = 0;
    try {
      await act(async () => leaveWindow());
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
    await flush();

    expect(commandOrder(native, ["update_show_app_shortcut", "pause_show_app_shortcut", "resume_show_app_shortcut"])).toEqual([
      "update_show_app_shortcut",
      "resume_show_app_shortcut",
    ]);
    expect(native.argsOf("update_show_app_shortcut")).toEqual([{ binding: { modifiers: ["Meta", "Shift"], code: "KeyJ" } }]);
    expect(showApp).not.toHaveAttribute("data-recording");
    // Coming back to the window does not start recording again.
    expect(document.activeElement).not.toBe(showApp);
    expect(useShortcutStore.getState().isExecutionSuspended).toBe(false);
  });

  it("pulses the show-app field for 3,200 ms after the welcome screen pointed to it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    useUiStore.getState().triggerShowAppShortcutHighlight();
    await openShortcuts();
    expect(field("Show application")).toHaveClass("shortcut-highlight-pulse");
    await act(async () => {
      vi.advanceTimersByTime(SHOW_APP_HIGHLIGHT_MS - 100);
    });
    expect(useUiStore.getState().shouldHighlightShowAppShortcut).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(200);
    });
    expect(useUiStore.getState().shouldHighlightShowAppShortcut).toBe(false);
    expect(field("Show application")).not.toHaveClass("shortcut-highlight-pulse");
  });
});
