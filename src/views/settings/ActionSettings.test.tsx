import { describe, expect, it } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { reorderActionIds } from "./ActionSettings";
import { SettingsScreen } from "./SettingsScreen";
import { useActionPreferencesStore, useUiStore } from "../../stores";
import type { ActionId } from "../../actions/catalogue";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

const user = userEvent.setup({ delay: null });
const ROW_HEIGHT = 48;

const prompts = {
  prompt_improve: "Improve: {text}",
  prompt_translate: "Translate: {text}",
  prompt_rephrase: "Rephrase: {text}",
  prompt_fix_spelling: "Fix: {text}",
};

/** Lays the rows out as a real list would: 48 px apart, 304 px wide, so the kit can measure them. */
function layOutRows() {
  const original = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const row = this.closest("[data-sortable-index]");
    if (!row) return original.call(this);
    const index = Number(row.getAttribute("data-sortable-index"));
    const top = index * ROW_HEIGHT;
    return { top, bottom: top + 40, left: 0, right: 304, width: 304, height: 40, x: 0, y: top, toJSON: () => ({}) };
  };
  return () => {
    Element.prototype.getBoundingClientRect = original;
  };
}

async function openActions(extra: Record<string, string> = {}) {
  const native = installNativeWithSettings({ ...prompts, ...extra });
  useUiStore.getState().setActiveSettingsSection("actions");
  await renderInI18n(<SettingsScreen />);
  return native;
}

/** Marks each row's sortable wrapper with its index for `layOutRows`. */
function markRows() {
  screen.getAllByRole("button", { name: /^Move / }).forEach((button, index) => {
    button.closest("[data-action-id]")!.parentElement!.setAttribute("data-sortable-index", String(index));
  });
}

function rowLabels(): string[] {
  return screen.getAllByRole("button", { name: /^Move / }).map((handle) => handle.getAttribute("aria-label")!.slice(5));
}

describe("reorderActionIds", () => {
  const order: ActionId[] = ["improve", "translate", "rephrase", "fix_spelling"];
  it.each<[string, string, string | null, ActionId[] | null]>([
    ["the last row onto the first", "fix_spelling", "improve", ["fix_spelling", "improve", "translate", "rephrase"]],
    ["the first row onto the third", "improve", "rephrase", ["translate", "rephrase", "improve", "fix_spelling"]],
    ["a row onto itself", "translate", "translate", null],
    ["a row onto no target", "translate", null, null],
    ["an unknown id", "bogus", "improve", null],
  ])("drops %s", (_case, dragged, target, expected) => {
    expect(reorderActionIds(order, dragged, target)).toEqual(expected);
  });
});

describe("ActionSettings", () => {
  it("moves the last row to the top with the keyboard and stores the new order", async () => {
    const restore = layOutRows();
    try {
      const native = await openActions();
      const handle = screen.getByRole("button", { name: "Move Fix Spelling" });
      markRows();
      handle.focus();
      for (const code of ["Space", "ArrowUp", "ArrowUp", "ArrowUp", "Space"]) {
        await act(async () => {
          fireEvent.keyDown(handle, { code, key: code === "Space" ? " " : code });
        });
      }
      await flush();

      expect(rowLabels()).toEqual(["Fix Spelling", "Improve", "Translate", "Rephrase"]);
      expect(native.writesOf("action_preferences")).toEqual([
        '{"orderedActionIds":["fix_spelling","improve","translate","rephrase"],"enabledActions":{"improve":true,"translate":true,"rephrase":true,"fix_spelling":true}}',
      ]);
    } finally {
      restore();
    }
  });

  const dropped =
    '{"orderedActionIds":["translate","rephrase","improve","fix_spelling"],"enabledActions":{"improve":true,"translate":true,"rephrase":true,"fix_spelling":true}}';
  it.each([
    ["a pointer drag dropped over the third row moves the first row there", "pointer", "drop", [dropped]],
    ["a keyboard drag dropped with Space two places down moves the first row there", "keyboard", "drop", [dropped]],
    ["a pointer drag ended with Escape", "pointer", "Escape", []],
    ["a keyboard drag ended with Escape", "keyboard", "Escape", []],
  ])("%s", async (_case, via, ending, writes) => {
    const restore = layOutRows();
    try {
      const native = await openActions();
      markRows();
      const handle = screen.getByRole("button", { name: "Move Improve" });
      if (via === "pointer") {
        await act(async () => {
          fireEvent.pointerDown(handle, { isPrimary: true, button: 0, clientX: 280, clientY: 20 });
          fireEvent.pointerMove(document, { isPrimary: true, clientX: 280, clientY: 25 });
          fireEvent.pointerMove(document, { isPrimary: true, clientX: 280, clientY: 20 + 2 * ROW_HEIGHT + 3 });
        });
      } else {
        handle.focus();
        for (const code of ["Enter", "ArrowDown", "ArrowDown"]) {
          await act(async () => {
            fireEvent.keyDown(handle, { code, key: code });
          });
        }
      }
      // The lifted copy follows the drag with its checkbox disabled; the row stays in the list, faded.
      const copies = screen.getAllByRole("checkbox", { name: "Toggle Improve" });
      expect(copies.map((box) => (box as HTMLInputElement).disabled)).toEqual([false, true]);
      expect(handle.closest("[data-sortable-index]")).toHaveStyle({ opacity: "0.35" });

      await act(async () => {
        if (ending === "Escape") fireEvent.keyDown(handle, { code: "Escape", key: "Escape" });
        else if (via === "pointer") fireEvent.pointerUp(document, { isPrimary: true, clientX: 280, clientY: 119 });
        else fireEvent.keyDown(handle, { code: "Space", key: " " });
      });
      await flush();

      expect(screen.getAllByRole("checkbox", { name: "Toggle Improve" })).toHaveLength(1);
      expect(native.writesOf("action_preferences")).toEqual(writes);
      expect(rowLabels()).toEqual(
        writes.length
          ? ["Translate", "Rephrase", "Improve", "Fix Spelling"]
          : ["Improve", "Translate", "Rephrase", "Fix Spelling"],
      );
    } finally {
      restore();
    }
  });

  it("a press on the handle that moves 4 px starts no drag and writes nothing", async () => {
    const native = await openActions();
    const handle = screen.getByRole("button", { name: "Move Translate" });
    fireEvent.pointerDown(handle, { isPrimary: true, button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(document, { isPrimary: true, clientX: 10, clientY: 14 });
    expect(screen.getAllByRole("checkbox", { name: "Toggle Translate" })).toHaveLength(1);
    fireEvent.pointerUp(document, { isPrimary: true, clientX: 10, clientY: 14 });
    await flush();
    expect(rowLabels()).toEqual(["Improve", "Translate", "Rephrase", "Fix Spelling"]);
    expect(native.writesOf("action_preferences")).toEqual([]);
  });

  it("switches an action off at once, keeps it in the list and lets its prompt be edited", async () => {
    const native = await openActions();
    await user.click(screen.getByRole("checkbox", { name: "Toggle Rephrase" }));
    expect(useActionPreferencesStore.getState().preferences.enabledActions.rephrase).toBe(false);
    expect(native.writesOf("action_preferences")).toEqual([
      '{"orderedActionIds":["improve","translate","rephrase","fix_spelling"],"enabledActions":{"improve":true,"translate":true,"rephrase":false,"fix_spelling":true}}',
    ]);
    await user.click(screen.getByRole("button", { name: "Rephrase" }));
    expect(useUiStore.getState().activeSettingsActionId).toBe("rephrase");
    expect(screen.getByRole("textbox")).toHaveValue("Rephrase: {text}");
  });

  it("enables Update only while the draft differs from the stored prompt", async () => {
    await openActions();
    const update = screen.getByRole("button", { name: "Update" });
    expect(update).toBeDisabled();
    await user.type(screen.getByRole("textbox"), "x");
    expect(update).toBeEnabled();
    await user.type(screen.getByRole("textbox"), "{Backspace}");
    expect(update).toBeDisabled();
  });

  it.each([
    ["succeeds", null, "Improve prompt updated.", "success"],
    ["fails", "Failed to update setting: locked", "Failed to update the Improve prompt.", "failure"],
  ])("shows the status when the save %s", async (_case, failure, text, kind) => {
    const native = await openActions();
    if (failure) native.failWrites("prompt_improve", failure);
    const editor = screen.getByRole("textbox");
    await user.clear(editor);
    await user.click(screen.getByRole("button", { name: "Update" }));
    await flush();
    expect(native.argsOf("track_analytics_event")).toContainEqual({
      eventName: "prompt_update_requested",
      properties: { action_id: "improve", prompt_content: "", prompt_length: 0 },
    });
    expect(screen.getByText(text)).toHaveAttribute("data-status", kind);
  });

  it("shows the loading box instead of the list while the prompts load", async () => {
    installNativeWithSettings(prompts).on("get_setting", () => new Promise(() => {}));
    useUiStore.getState().setActiveSettingsSection("actions");
    await renderInI18n(<SettingsScreen />);
    expect(screen.getByText("Loading prompts...")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Move / })).not.toBeInTheDocument();
    expect(screen.getByText("Action Prompt")).toBeInTheDocument();
  });
});
