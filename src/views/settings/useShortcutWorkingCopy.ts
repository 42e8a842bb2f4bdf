/**
 * The Shortcuts section's working copy of the five bindings, the conflicts shown beside them
 * and the field that records. Refs mirror what event handlers must see at once: a commit can
 * follow an edit, or a recording's end, before a re-render.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import type { ActionId } from "../../actions/catalogue";
import type { ShortcutBinding, ShortcutSlot, ShortcutsConfig } from "../../shortcuts";

/** For each slot whose binding was refused, the slot that already holds it. */
export type SlotErrors = Partial<Record<ShortcutSlot, ShortcutSlot>>;

function copyConfig(config: ShortcutsConfig): ShortcutsConfig {
  const actions = Object.fromEntries(
    Object.entries(config.actions).map(([id, binding]) => [id, { modifiers: [...binding.modifiers], code: binding.code }]),
  ) as Record<ActionId, ShortcutBinding>;
  return { showApp: { modifiers: [...config.showApp.modifiers], code: config.showApp.code }, actions };
}

/** `base` with the bindings of `slots` taken from `from`. */
function keepSlots(base: ShortcutsConfig, from: ShortcutsConfig, slots: ReadonlySet<ShortcutSlot>): ShortcutsConfig {
  const result = copyConfig(base);
  for (const slot of slots) {
    if (slot === "showApp") result.showApp = from.showApp;
    else {
      const id = slot.slice("action:".length) as ActionId;
      if (id in result.actions) result.actions[id] = from.actions[id];
    }
  }
  return result;
}

export function useShortcutWorkingCopy(stored: ShortcutsConfig) {
  const [draft, setDraftState] = useState<ShortcutsConfig>(() => copyConfig(stored));
  const [errors, setErrors] = useState<SlotErrors>({});
  const [recordingSlot, setRecordingSlot] = useState<ShortcutSlot | null>(null);
  // The working copy as event handlers must see it: a commit can follow an edit before a re-render.
  const draftRef = useRef(draft);
  const setDraft = useCallback((next: ShortcutsConfig) => {
    draftRef.current = next;
    setDraftState(next);
  }, []);

  const errorsRef = useRef(errors);
  errorsRef.current = errors;
  const recordingSlotRef = useRef<ShortcutSlot | null>(null);

  // Every change of the stored bindings replaces the working copy on the next turn. A refused
  // binding stays, beside its message, so that Update can still save it once the other slot
  // has moved; so does the binding of a field still recording.
  useEffect(() => {
    const timer = setTimeout(() => {
      const kept = new Set<ShortcutSlot>(Object.keys(errorsRef.current) as ShortcutSlot[]);
      if (recordingSlotRef.current) kept.add(recordingSlotRef.current);
      setDraft(keepSlots(copyConfig(stored), draftRef.current, kept));
    }, 0);
    return () => clearTimeout(timer);
  }, [stored, setDraft]);

  const captureStateHandler = (slot: ShortcutSlot) => (isRecording: boolean) => {
    if (isRecording) recordingSlotRef.current = slot;
    else if (recordingSlotRef.current === slot) recordingSlotRef.current = null;
    setRecordingSlot(recordingSlotRef.current);
  };

  return { draft, draftRef, setDraft, errors, setErrors, recordingSlot, captureStateHandler };
}
