import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { keyRules, useKeyboardController, type KeyRuleName } from "./useKeyboardController";
import { installFakeNative, settle, type FakeNative } from "../test/fakeNative";
import { createDefaultActionPreferences, visibleActions, type ActionPreferences } from "../stores/actionPreferences";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { useUiStore } from "../stores/uiStore";
import { useShortcutStore } from "../shortcuts/shortcutStore";
import type { ActionId } from "../actions/catalogue";

/** The pieces the controller looks at: an input pane, a button, and the tab bar. */
function Harness() {
  const tabBarRef = useRef<HTMLDivElement>(null);
  useKeyboardController(tabBarRef);
  const preferences = useActionPreferencesStore((state) => state.preferences);
  const actions = visibleActions(preferences);
  return (
    <div>
      <textarea aria-label="input" />
      <button type="button">Insert</button>
      <p>background</p>
      <div ref={tabBarRef}>
        {actions.map((action) => (
          <button key={action.id} type="button" data-tab={action.id} tabIndex={-1}>
            {action.label}
          </button>
        ))}
      </div>
    </div>
  );
}

const answer = (text: string) => ({ text, total_tokens: 5, prompt_tokens: 2, response_tokens: 3 });

function native(): FakeNative {
  const fake = installFakeNative()
    .on("track_analytics_event", () => null)
    .on("insert_log", () => null)
    .on("hide_window", () => null)
    .on("paste_to_app", () => null)
    .on("cancel_current_request", () => true);
  for (const action of ["improve", "translate", "rephrase", "fix_spelling"]) {
    fake.on(`${action}_text`, (args) => answer(`${action}: ${String(args.text)}`));
  }
  return fake;
}

function setup(text = "some text") {
  const fake = native();
  useSessionStore.setState({ selectedText: text });
  render(<Harness />);
  return fake;
}

function withDisabled(...ids: ActionId[]): ActionPreferences {
  const preferences = createDefaultActionPreferences();
  for (const id of ids) preferences.enabledActions[id] = false;
  return preferences;
}

const input = () => screen.getByRole("textbox", { name: "input" });
const tab = (label: string) => screen.getByRole("button", { name: label });
const ranActions = (fake: FakeNative) => fake.calls.filter((call) => call.cmd.endsWith("_text")).map((call) => call.cmd);
const ui = () => useUiStore.getState();
/** fireEvent gives false when the default action was prevented. */
const keyDown = (target: Element, init: KeyboardEventInit) => !fireEvent.keyDown(target, init);

interface KeyCase {
  does: string;
  /** Presses keys on a fresh harness (`setup()`) and checks what they did. */
  run(fake: FakeNative): Promise<void> | void;
}

/** What each of the controller's rules does, under the rule's own name. */
const ruleCases: Record<KeyRuleName, KeyCase[]> = {
  escape: [
    {
      does: "closes the settings when they are shown, and nothing else",
      run: async (fake) => {
        useUiStore.setState({ showSettings: true });
        keyDown(document.body, { key: "Escape", code: "Escape" });
        await settle();
        expect(ui().showSettings).toBe(false);
        expect(fake.calls.map((call) => call.cmd)).toEqual([]);
      },
    },
    {
      does: "cancels a running request",
      run: async (fake) => {
        useSessionStore.setState({ isLoading: true });
        expect(keyDown(input(), { key: "Escape", code: "Escape" })).toBe(true);
        await settle();
        expect(fake.argsOf("cancel_current_request")).toHaveLength(1);
        expect(fake.argsOf("hide_window")).toEqual([]);
      },
    },
    {
      does: "shows a failed cancel and ends the loading state",
      run: async (fake) => {
        fake.on("cancel_current_request", () => {
          throw "no runtime";
        });
        useSessionStore.setState({ isLoading: true });
        keyDown(input(), { key: "Escape", code: "Escape", shiftKey: true });
        await settle();
        expect(useSessionStore.getState()).toMatchObject({ error: "Failed to cancel the current request.", isLoading: false });
      },
    },
    {
      does: "hides the window otherwise, ignoring a failure",
      run: async (fake) => {
        fake.on("hide_window", () => {
          throw "Main window not found.";
        });
        keyDown(input(), { key: "Escape", code: "Escape" });
        await settle();
        expect(fake.argsOf("hide_window")).toHaveLength(1);
        expect(useSessionStore.getState().error).toBe("");
      },
    },
  ],
  settingsShown: [
    {
      does: "leaves every key but Escape to the settings while they are shown",
      run: async (fake) => {
        useUiStore.setState({ showSettings: true });
        for (const init of [
          { key: "Enter", code: "Enter" },
          { key: "i", code: "KeyI", metaKey: true },
          { key: "n", code: "KeyN", metaKey: true },
          { key: "Tab", code: "Tab" },
        ]) {
          expect(keyDown(document.body, init)).toBe(false);
        }
        await settle();
        expect(ui()).toMatchObject({ showSettings: true, focusedTabIndex: -1 });
        expect(fake.calls.map((call) => call.cmd)).toEqual([]);
      },
    },
  ],
  enter: [
    {
      does: "leaves Enter in the input pane to it (a new line)",
      run: async (fake) => {
        expect(keyDown(input(), { key: "Enter", code: "Enter" })).toBe(false);
        await settle();
        expect(ranActions(fake)).toEqual([]);
      },
    },
    {
      does: "leaves Enter on a button or inside one to the button",
      run: async (fake) => {
        expect(keyDown(tab("Insert"), { key: "Enter", code: "Enter" })).toBe(false);
        await settle();
        expect(ranActions(fake)).toEqual([]);
      },
    },
    {
      does: "runs the active action from the page background and focuses its tab",
      run: async (fake) => {
        useSessionStore.setState({ activeTab: "rephrase" });
        expect(keyDown(document.body, { key: "Enter", code: "Enter" })).toBe(true);
        expect(ui().focusedTabIndex).toBe(2);
        expect(tab("Rephrase")).toHaveFocus();
        await settle();
        expect(ranActions(fake)).toEqual(["rephrase_text"]);
        expect(useSessionStore.getState().aiResponse).toBe("rephrase: some text");
      },
    },
    {
      does: "runs the highlighted tab's action before the active one",
      run: async (fake) => {
        act(() => ui().setFocusedTabIndex(3));
        keyDown(screen.getByText("background"), { key: "Enter", code: "Enter" });
        await settle();
        expect(ranActions(fake)).toEqual(["fix_spelling_text"]);
      },
    },
    {
      does: "runs the first visible action when the active one is hidden",
      run: async (fake) => {
        act(() => useActionPreferencesStore.setState({ preferences: withDisabled("improve") }));
        keyDown(document.body, { key: "Enter", code: "Enter" });
        await settle();
        expect(ranActions(fake)).toEqual(["translate_text"]);
      },
    },
    {
      does: "is not taken with Shift held",
      run: async (fake) => {
        expect(keyDown(document.body, { key: "Enter", code: "Enter", shiftKey: true })).toBe(false);
        await settle();
        expect(ranActions(fake)).toEqual([]);
      },
    },
  ],
  actionBinding: [
    {
      does: "runs Improve on Command+I in the input pane and types nothing",
      run: async (fake) => {
        input().focus();
        expect(keyDown(input(), { key: "i", code: "KeyI", metaKey: true })).toBe(true);
        expect(ui().focusedTabIndex).toBe(0);
        await settle();
        expect(ranActions(fake)).toEqual(["improve_text"]);
      },
    },
    {
      does: "lets a disabled action's binding through to the focused element",
      run: async (fake) => {
        useActionPreferencesStore.setState({ preferences: withDisabled("translate") });
        expect(keyDown(input(), { key: "t", code: "KeyT", metaKey: true })).toBe(false);
        await settle();
        expect(ranActions(fake)).toEqual([]);
        expect(ui().focusedTabIndex).toBe(-1);
      },
    },
    {
      does: "leaves Control+Q, the window's Quit, to the window",
      run: async (fake) => {
        expect(keyDown(input(), { key: "q", code: "KeyQ", ctrlKey: true })).toBe(false);
        expect(keyDown(document.body, { key: "q", code: "KeyQ", ctrlKey: true })).toBe(false);
        await settle();
        expect(ranActions(fake)).toEqual([]);
      },
    },
    {
      does: "needs exactly the binding's modifiers and follows a changed binding",
      run: async (fake) => {
        expect(keyDown(input(), { key: "I", code: "KeyI", metaKey: true, shiftKey: true })).toBe(false);
        const { config } = useShortcutStore.getState();
        useShortcutStore.setState({
          config: { ...config, actions: { ...config.actions, rephrase: { modifiers: [], code: "F5" } } },
        });
        expect(keyDown(input(), { key: "F5", code: "F5" })).toBe(true);
        await settle();
        expect(ranActions(fake)).toEqual(["rephrase_text"]);
      },
    },
  ],
  commandN: [
    {
      does: "inserts the answer into the source application",
      run: async (fake) => {
        useSessionStore.setState({ aiResponse: "answer", sourceApp: "Editor" });
        expect(keyDown(input(), { key: "n", code: "KeyN", metaKey: true })).toBe(true);
        await settle();
        expect(fake.argsOf("paste_to_app")).toEqual([{ text: "answer", appName: "Editor" }]);
      },
    },
    {
      does: "stops the key but pastes nothing without a usable answer, and shows a failed paste",
      run: async (fake) => {
        useSessionStore.setState({ aiResponse: "fine", noCorrections: true });
        expect(keyDown(input(), { key: "N", code: "KeyN", metaKey: true })).toBe(true);
        await settle();
        expect(fake.argsOf("paste_to_app")).toEqual([]);

        fake.on("paste_to_app", () => {
          throw "no source";
        });
        useSessionStore.setState({ noCorrections: false });
        keyDown(input(), { key: "n", code: "KeyN", metaKey: true });
        await settle();
        expect(useSessionStore.getState().error).toBe("Failed to insert text.");
      },
    },
  ],
  commandEnter: [
    {
      does: "has only its default prevented: it runs nothing",
      run: async (fake) => {
        expect(keyDown(document.body, { key: "Enter", code: "Enter", metaKey: true })).toBe(true);
        await settle();
        expect(ranActions(fake)).toEqual([]);
      },
    },
  ],
  tab: [
    {
      does: "moves from the input pane with Improve active to the second tab, and wraps on the last",
      run: () => {
        input().focus();
        expect(keyDown(input(), { key: "Tab", code: "Tab" })).toBe(true);
        expect(ui().focusedTabIndex).toBe(1);
        expect(tab("Translate")).toHaveFocus();
        keyDown(tab("Translate"), { key: "Tab", code: "Tab", altKey: true });
        keyDown(tab("Rephrase"), { key: "Tab", code: "Tab" });
        expect(tab("Fix Spelling")).toHaveFocus();
        keyDown(tab("Fix Spelling"), { key: "Tab", code: "Tab" });
        expect(ui().focusedTabIndex).toBe(0);
        expect(tab("Improve")).toHaveFocus();
      },
    },
    {
      does: "leaves Shift+Tab to the browser",
      run: () => {
        expect(keyDown(input(), { key: "Tab", code: "Tab", shiftKey: true })).toBe(false);
        expect(ui().focusedTabIndex).toBe(-1);
      },
    },
    {
      does: "does nothing with every action disabled, and neither does Enter",
      run: async (fake) => {
        act(() => ui().setFocusedTabIndex(2));
        act(() =>
          useActionPreferencesStore.setState({ preferences: withDisabled("improve", "translate", "rephrase", "fix_spelling") }),
        );
        expect(ui().focusedTabIndex).toBe(-1);
        keyDown(input(), { key: "Tab", code: "Tab" });
        keyDown(document.body, { key: "Enter", code: "Enter" });
        await settle();
        expect(ui().focusedTabIndex).toBe(-1);
        expect(ranActions(fake)).toEqual([]);
      },
    },
  ],
};

describe.each(keyRules.map((rule) => rule.name))("useKeyboardController: the %s rule", (name) => {
  for (const { does, run } of ruleCases[name]) {
    it(does, async () => {
      await run(setup());
    });
  }
});

describe("useKeyboardController: state and suspension", () => {
  it("leaves every key to the focused element while execution is suspended", async () => {
    const fake = setup();
    useShortcutStore.setState({ isExecutionSuspended: true });
    for (const init of [
      { key: "Escape", code: "Escape" },
      { key: "i", code: "KeyI", metaKey: true },
      { key: "Tab", code: "Tab" },
      { key: "Enter", code: "Enter" },
    ]) {
      expect(keyDown(document.body, init)).toBe(false);
    }
    await settle();
    expect(fake.calls).toEqual([]);
  });

  it("clears the tab focus on a mouse press outside the tab bar only", () => {
    setup();
    act(() => ui().setFocusedTabIndex(1));
    fireEvent.mouseDown(tab("Rephrase"));
    expect(ui().focusedTabIndex).toBe(1);
    fireEvent.mouseDown(input());
    expect(ui().focusedTabIndex).toBe(-1);
  });

  it("keeps the tab focus and the active action among the visible actions", () => {
    setup();
    useSessionStore.setState({ activeTab: "fix_spelling" });
    act(() => ui().setFocusedTabIndex(3));
    act(() => useActionPreferencesStore.setState({ preferences: withDisabled("fix_spelling") }));
    expect(ui().focusedTabIndex).toBe(2);
    expect(useSessionStore.getState().activeTab).toBe("improve");
  });

  it("stops listening when unmounted", async () => {
    const fake = native();
    const view = render(<Harness />);
    view.unmount();
    expect(keyDown(document.body, { key: "Escape", code: "Escape" })).toBe(false);
    await settle();
    expect(fake.calls).toEqual([]);
  });
});
