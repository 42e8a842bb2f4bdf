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

/** `base` with the binding of `slot` taken from `from`. */
function keepSlot(base: ShortcutsConfig, from: ShortcutsConfig, slot: ShortcutSlot): ShortcutsConfig {
  if (slot === "showApp") return { ...base, showApp: from.showApp };
  const id = slot.slice("action:".length) as ActionId;
  return id in base.actions ? { ...base, actions: { ...base.actions, [id]: from.actions[id] } } : base;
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

  const recordingSlotRef = useRef<ShortcutSlot | null>(null);

  // Every change of the stored bindings replaces the working copy on the next turn, unsaved
  // and refused bindings of the other slots included; a conflict message stays beside its
  // field. The field still recording keeps what it has captured, or leaving it would commit
  // the stored binding: the store can change while the user types there (a save that waited
  // behind a slow one, or the restore after a failed save).
  useEffect(() => {
    const timer = setTimeout(() => {
      const fresh = copyConfig(stored);
      const recording = recordingSlotRef.current;
      setDraft(recording ? keepSlot(fresh, draftRef.current, recording) : fresh);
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
