/**
 * The Shortcuts section: a working copy of the five bindings, recorded field by field and
 * saved when a field is left or by Update. While a field records or an edit is unsaved the
 * page's own shortcut handling is suspended; while the show-app field records, the
 * system-wide shortcut is paused so that its current combination reaches the page.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Keyboard, Settings, WandSparkles, type LucideIcon } from "lucide-react";
import { actionCatalogue, findAction, type ActionDefinition, type ActionId } from "../../actions/catalogue";
import {
  pauseShowAppShortcut as pauseShowAppShortcutCommand,
  resumeShowAppShortcut as resumeShowAppShortcutCommand,
} from "../../commands";
import { fillPlaceholder, useI18n, type TranslationTable } from "../../i18n";
import {
  actionSlot,
  bindingsEqual,
  findConflictForSlot,
  useShortcutStore,
  type ShortcutBinding,
  type ShortcutSaveResult,
  type ShortcutSlot,
  type ShortcutsConfig,
} from "../../shortcuts";
import { orderedActions, useActionPreferencesStore, useUiStore } from "../../stores";
import { ShortcutCaptureButton } from "./ShortcutCaptureButton";
import { useShortcutWorkingCopy } from "./useShortcutWorkingCopy";
import { Button } from "../../components/Button";

/** How long the show-app field pulses after the welcome screen pointed to it. */
export const SHOW_APP_HIGHLIGHT_MS = 3200;

/** The name a conflict message gives a slot. */
export function slotDisplayName(slot: ShortcutSlot, t: TranslationTable): string {
  if (slot === "showApp") return t.shortcutsShowApp;
  const id = slot.slice("action:".length);
  return findAction(id)?.label ?? id;
}

/** The slot that holds the same binding as `slot` in `config`, if any. */
function partnerOf(config: ShortcutsConfig, slot: ShortcutSlot): ShortcutSlot | undefined {
  const conflict = findConflictForSlot(config, slot);
  if (!conflict) return undefined;
  return conflict.slot === slot ? conflict.conflictsWith : conflict.slot;
}

function isDirty(draft: ShortcutsConfig, stored: ShortcutsConfig): boolean {
  if (!bindingsEqual(draft.showApp, stored.showApp)) return true;
  return actionCatalogue.some((action) => !bindingsEqual(draft.actions[action.id], stored.actions[action.id]));
}

/** The actions in the user's order, then any catalogue action missing from it. */
function rowActions(ordered: readonly ActionDefinition[]): ActionDefinition[] {
  return [...ordered, ...actionCatalogue.filter((action) => !ordered.includes(action))];
}

// A failed pause or resume leaves the shortcut as it was; nothing for the user to do about it.
function resumeShowAppShortcut(): void {
  resumeShowAppShortcutCommand().catch(() => {});
}

function pauseShowAppShortcut(): void {
  pauseShowAppShortcutCommand().catch(() => {});
}

export function ShortcutSettings() {
  const { t } = useI18n();
  const stored = useShortcutStore((s) => s.config);
  const isLoading = useShortcutStore((s) => s.isLoading);
  const isSaving = useShortcutStore((s) => s.isSaving);
  const preferences = useActionPreferencesStore((s) => s.preferences);
  const highlight = useUiStore((s) => s.shouldHighlightShowAppShortcut);

  const { draft, draftRef, setDraft, errors, setErrors, recordingSlot, captureStateHandler } = useShortcutWorkingCopy(stored);
  const [message, setMessage] = useState("");

  // One save at a time: a field can be left (and commit) while the previous save still runs.
  // An idle queue starts the job at once, so that a show-app commit reaches the native side
  // before the resume that follows the end of its recording.
  const saveQueue = useRef<Promise<void> | null>(null);
  const enqueue = (job: () => Promise<void>) => {
    const previous = saveQueue.current;
    const run = previous ? previous.then(job) : job();
    const tail = run
      .catch(() => {})
      .finally(() => {
        if (saveQueue.current === tail) saveQueue.current = null;
      });
    saveQueue.current = tail;
    return tail;
  };

  const dirty = isDirty(draft, stored);
  const suspended = recordingSlot !== null || dirty;
  useEffect(() => {
    useShortcutStore.getState().setExecutionSuspended(suspended);
  }, [suspended]);
  useEffect(() => () => useShortcutStore.getState().setExecutionSuspended(false), []);

  useEffect(() => {
    resumeShowAppShortcut();
    return resumeShowAppShortcut;
  }, []);
  const previousRecordingSlot = useRef(recordingSlot);
  useEffect(() => {
    if (previousRecordingSlot.current === recordingSlot) return;
    previousRecordingSlot.current = recordingSlot;
    // One command per change: a pause (or resume) of its own does what is needed from any state,
    // and a second command sent with it would only race the first and a commit's update.
    if (recordingSlot === "showApp") pauseShowAppShortcut();
    else resumeShowAppShortcut();
  }, [recordingSlot]);

  useEffect(() => {
    if (!highlight) return;
    const timer = setTimeout(() => useUiStore.getState().consumeShowAppShortcutHighlight(), SHOW_APP_HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlight]);

  const rows = rowActions(orderedActions(preferences));

  const beginCommit = (slot: ShortcutSlot) => {
    setErrors((current) => {
      const { [slot]: _removed, ...rest } = current;
      return rest;
    });
    setMessage("");
  };

  const reportRefusal = (result: ShortcutSaveResult) => {
    if (result.ok) return;
    if ("conflict" in result) {
      const { slot, conflictsWith } = result.conflict;
      setErrors((current) => ({ ...current, [slot]: conflictsWith }));
    } else {
      setMessage(result.error);
    }
  };

  const commitShowApp = async (binding: ShortcutBinding, workingCopy: ShortcutsConfig) => {
    beginCommit("showApp");
    const store = useShortcutStore.getState();
    if (bindingsEqual(binding, store.config.showApp)) return;
    const partner = partnerOf({ showApp: binding, actions: workingCopy.actions }, "showApp");
    if (partner) {
      setErrors((current) => ({ ...current, showApp: partner }));
      return;
    }
    reportRefusal(await store.saveShowAppShortcut(binding));
  };

  const commitAction = async (actionId: ActionId, binding: ShortcutBinding, workingCopy: ShortcutsConfig) => {
    const slot = actionSlot(actionId);
    beginCommit(slot);
    const store = useShortcutStore.getState();
    if (bindingsEqual(binding, store.config.actions[actionId])) return;
    const candidate: ShortcutsConfig = {
      showApp: workingCopy.showApp,
      actions: { ...workingCopy.actions, [actionId]: binding },
    };
    const partner = partnerOf(candidate, slot);
    if (partner) {
      setErrors((current) => ({ ...current, [slot]: partner }));
      return;
    }
    reportRefusal(await store.saveActionShortcut(actionId, binding));
  };

  const updateAll = async () => {
    const snapshot = draftRef.current;
    const current = useShortcutStore.getState().config;
    if (!bindingsEqual(snapshot.showApp, current.showApp)) await commitShowApp(snapshot.showApp, snapshot);
    for (const action of rows) {
      if (!bindingsEqual(snapshot.actions[action.id], current.actions[action.id])) {
        await commitAction(action.id, snapshot.actions[action.id], snapshot);
      }
    }
  };

  const errorText = (slot: ShortcutSlot): string | undefined => {
    const other = errors[slot];
    return other ? fillPlaceholder(t.shortcutsConflict, "name", slotDisplayName(other, t)) : undefined;
  };

  // Not disabled while saving: the save of a field left by Tab would otherwise take the focus
  // away from the next field before the browser puts it there. The queue keeps saves apart.
  const fieldsDisabled = isLoading;

  return (
    <div className="always-scrollbar h-full overflow-y-auto px-6 py-5">
      <div className="mx-auto max-w-[896px] space-y-4">
        <header className="flex items-start justify-between gap-4">
          <div>
            <h2 className="flex items-center gap-2 text-[16px] font-semibold text-slate-900">
              <Keyboard aria-hidden="true" className="h-5 w-5" />
              {t.shortcuts}
            </h2>
            <p className="mt-1 text-[13px] text-slate-500">{t.shortcutsDescription}</p>
          </div>
          <Button
            disabled={isSaving || isLoading || !dirty}
            data-analytics-label="Update Shortcuts"
            onClick={() => void enqueue(updateAll)}
          >
            {isSaving ? t.updating : t.update}
          </Button>
        </header>

        <ShortcutSection Icon={Settings} title={t.general}>
          <ShortcutRow label={t.shortcutsShowApp}>
            <ShortcutCaptureButton
              binding={draft.showApp}
              ariaLabel={t.shortcutsShowApp}
              analyticsLabel="Edit Show App Shortcut"
              capturePlaceholder={t.shortcutsRecord}
              enforceShowAppValidation
              disabled={fieldsDisabled}
              highlightPulse={highlight}
              errorMessage={errorText("showApp")}
              onChange={(binding) => {
                const current = useShortcutStore.getState().config.showApp;
                setDraft({ ...draftRef.current, showApp: bindingsEqual(binding, current) ? current : binding });
              }}
              onCommit={(binding) => void enqueue(() => commitShowApp(binding, draftRef.current))}
              onCaptureStateChange={captureStateHandler("showApp")}
            />
          </ShortcutRow>
        </ShortcutSection>

        <ShortcutSection Icon={WandSparkles} title={t.actions}>
          {rows.map((action) => {
            const slot = actionSlot(action.id);
            const { Icon } = action;
            return (
              <ShortcutRow
                key={action.id}
                label={action.label}
                icon={
                  <span className="flex h-7 w-7 items-center justify-center rounded-lg bg-slate-100 text-slate-600">
                    <Icon aria-hidden="true" className="h-4 w-4" />
                  </span>
                }
              >
                <ShortcutCaptureButton
                  binding={draft.actions[action.id]}
                  ariaLabel={action.label}
                  analyticsLabel={`Edit ${action.label} Shortcut`}
                  capturePlaceholder={t.shortcutsRecord}
                  enforceShowAppValidation={false}
                  disabled={fieldsDisabled}
                  errorMessage={errorText(slot)}
                  onChange={(binding) =>
                    setDraft({ ...draftRef.current, actions: { ...draftRef.current.actions, [action.id]: binding } })
                  }
                  onCommit={(binding) => void enqueue(() => commitAction(action.id, binding, draftRef.current))}
                  onCaptureStateChange={captureStateHandler(slot)}
                />
              </ShortcutRow>
            );
          })}
        </ShortcutSection>

        {message ? (
          <p
            role="alert"
            className="rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-[13px] text-red-600 dark:border-red-900 dark:bg-red-950 dark:text-red-400"
          >
            {message}
          </p>
        ) : null}
      </div>
    </div>
  );
}

function ShortcutSection({ Icon, title, children }: { Icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-slate-200 bg-white shadow-sm">
      <h3 className="flex items-center gap-2 border-b border-slate-200 px-5 py-2.5 text-[13px] font-semibold text-slate-700">
        <Icon aria-hidden="true" className="h-4 w-4" />
        {title}
      </h3>
      <div className="divide-y divide-slate-100 px-5">{children}</div>
    </section>
  );
}

function ShortcutRow({ label, icon, children }: { label: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-2.5">
      <span className="flex items-center gap-3 text-[13px] font-medium text-slate-800">
        {icon}
        {label}
      </span>
      {children}
    </div>
  );
}
