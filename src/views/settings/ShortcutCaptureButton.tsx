/**
 * A key-recording field for one binding. Focus or a click starts recording; every accepted
 * key combination is reported at once, and leaving the field commits the last one; so does
 * leaving the window. Escape ends recording without a commit.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { bindingFromKeyEvent, bindingKeyParts, isValidShowAppBinding, type ShortcutBinding } from "../../shortcuts";

export interface ShortcutCaptureButtonProps {
  binding: ShortcutBinding;
  ariaLabel: string;
  analyticsLabel: string;
  /** Shown while recording, before any key was accepted. */
  capturePlaceholder: string;
  /** The show-app field accepts only bindings the system-wide shortcut can hold. */
  enforceShowAppValidation: boolean;
  disabled?: boolean;
  onChange(binding: ShortcutBinding): void;
  onCommit(binding: ShortcutBinding): void;
  onCaptureStateChange(recording: boolean): void;
  errorMessage?: string;
  highlightPulse?: boolean;
}

const FUNCTION_KEY_CODE = /^F\d+$/;

/** The binding a keydown gives while recording, or none when the key is to be ignored. */
export function acceptedBinding(
  event: Pick<KeyboardEvent, "code" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">,
  enforceShowAppValidation: boolean,
): ShortcutBinding | undefined {
  const binding = bindingFromKeyEvent(event);
  if (!binding) return undefined;
  if (binding.modifiers.length === 0 && !FUNCTION_KEY_CODE.test(binding.code)) return undefined;
  if (enforceShowAppValidation && !isValidShowAppBinding(binding)) return undefined;
  return binding;
}

function fieldStyle(disabled: boolean, recording: boolean, hasError: boolean, highlightPulse: boolean): string {
  if (disabled) return "cursor-not-allowed border-slate-200 bg-slate-100 text-slate-400 opacity-70";
  if (recording) return "border-indigo-500 ring-4 ring-indigo-500/20 bg-white text-slate-800";
  if (hasError) return "border-rose-400 text-rose-600 bg-white dark:text-rose-400";
  if (highlightPulse) return "border-blue-500 shortcut-highlight-pulse bg-white text-slate-800";
  return "border-slate-300 bg-white text-slate-800 hover:border-slate-400";
}

export function ShortcutCaptureButton({
  binding,
  ariaLabel,
  analyticsLabel,
  capturePlaceholder,
  enforceShowAppValidation,
  disabled = false,
  onChange,
  onCommit,
  onCaptureStateChange,
  errorMessage,
  highlightPulse = false,
}: ShortcutCaptureButtonProps) {
  const [recording, setRecording] = useState(false);
  const [pending, setPending] = useState<ShortcutBinding | null>(null);
  // Refs, because focus, key and blur events of one gesture arrive before a re-render.
  const recordingRef = useRef(false);
  const latestRef = useRef(binding);
  const fieldRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    latestRef.current = binding;
  }, [binding]);

  const startRecording = () => {
    if (disabled || recordingRef.current) return;
    recordingRef.current = true;
    setRecording(true);
    setPending(null);
    onCaptureStateChange(true);
    fieldRef.current?.focus();
  };

  const endRecording = (commit: boolean) => {
    if (!recordingRef.current) return;
    recordingRef.current = false;
    setRecording(false);
    setPending(null);
    onCaptureStateChange(false);
    if (commit) onCommit(latestRef.current);
  };

  // Switching to another application must end recording too, or the paused system-wide
  // shortcut stays off there. WebKitGTK then fires `blur` on the window but no `focusout` on
  // the field, so React's onBlur never runs; a hidden window may not even get the `blur`.
  useEffect(() => {
    if (!recording) return;
    const leaveWindow = () => {
      endRecording(true);
      // Otherwise the field takes the focus again when the window comes back, and records.
      fieldRef.current?.blur();
    };
    const onVisibilityChange = () => {
      if (document.visibilityState === "hidden") leaveWindow();
    };
    window.addEventListener("blur", leaveWindow);
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      window.removeEventListener("blur", leaveWindow);
      document.removeEventListener("visibilitychange", onVisibilityChange);
    };
  });

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recordingRef.current) return;
    const anyModifier = event.metaKey || event.ctrlKey || event.altKey || event.shiftKey;
    // Tab alone moves the focus on as usual, and the blur commits.
    if (event.key === "Tab" && !anyModifier) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape" || event.code === "Escape") {
      endRecording(false);
      fieldRef.current?.blur();
      return;
    }
    const accepted = acceptedBinding(event, enforceShowAppValidation);
    if (!accepted) return;
    latestRef.current = accepted;
    setPending(accepted);
    onChange(accepted);
  };

  const shown = recording ? pending : binding;
  const hasError = Boolean(errorMessage);

  return (
    <div className="flex flex-col items-end gap-1">
      <button
        ref={fieldRef}
        type="button"
        disabled={disabled}
        aria-label={ariaLabel}
        data-analytics-label={analyticsLabel}
        data-recording={recording || undefined}
        onClick={startRecording}
        onFocus={startRecording}
        onBlur={() => endRecording(true)}
        onKeyDown={onKeyDown}
        className={`flex h-9 min-w-[160px] items-center justify-center gap-1 rounded-lg border px-3 text-[13px] transition-shadow focus:outline-none ${fieldStyle(
          disabled,
          recording,
          hasError,
          highlightPulse,
        )}`}
      >
        {shown ? (
          bindingKeyParts(shown).map((part, index) => (
            <kbd
              key={`${index}-${part}`}
              className="min-w-[22px] rounded-md border border-slate-300 bg-slate-50 px-1.5 py-0.5 text-center font-sans text-[12px] font-medium shadow-[0_1px_0_rgba(0,0,0,0.08)]"
            >
              {part}
            </kbd>
          ))
        ) : (
          <span className="animate-pulse italic text-slate-500">{capturePlaceholder}</span>
        )}
      </button>
      {errorMessage ? <p className="text-[11px] text-rose-600 dark:text-rose-400">{errorMessage}</p> : null}
    </div>
  );
}
