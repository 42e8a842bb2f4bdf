/**
 * The input pane with the (editable) text, the divider with the move-up button, and the
 * response pane showing exactly one of its states.
 */
import { useRef, type ReactNode, type RefObject } from "react";
import { X } from "lucide-react";
import { ScrollIndicator } from "../../components/ScrollIndicator";
import { fillPlaceholder, useI18n } from "../../i18n";
import { focusWithCaret } from "./focusWithCaret";
import { ResponseText } from "./ResponseText";
import { useScrollIndicator } from "./useScrollIndicator";

export interface TextPanesProps {
  selectedText: string;
  aiResponse: string;
  isLoading: boolean;
  error: string;
  noCorrections: boolean;
  requestCancelled: boolean;
  canMoveResponseUp: boolean;
  /** Label of the show-app binding, for the input's placeholder. */
  showAppShortcutLabel: string;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  onSelectedTextChange(text: string): void;
  onAiResponseChange(text: string): void;
  onMoveUp(): void;
}

function ClearButton({ label, analyticsLabel, onClick }: { label: string; analyticsLabel: string; onClick(): void }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="absolute top-1.5 right-4 z-10 rounded p-0.5 text-slate-400 hover:bg-slate-100 hover:text-slate-700"
      data-analytics-label={analyticsLabel}
    >
      <X width={14} height={14} aria-hidden="true" />
    </button>
  );
}

function MoveUpIcon() {
  return (
    <svg
      width="20"
      height="20"
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M10 16V4" />
      <path d="M5 9l5-5 5 5" />
    </svg>
  );
}

function Banner({ tone, children }: { tone: "amber" | "green"; children: ReactNode }) {
  const colours =
    tone === "amber"
      ? "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-900 dark:bg-amber-950 dark:text-amber-300"
      : "border-emerald-200 bg-emerald-50 text-emerald-800 dark:border-emerald-900 dark:bg-emerald-950 dark:text-emerald-300";
  return <div className={`w-full rounded-md border px-3 py-2 text-[12px] ${colours}`}>{children}</div>;
}

export function TextPanes(props: TextPanesProps) {
  const { t } = useI18n();
  const { selectedText, aiResponse, isLoading, error, noCorrections, requestCancelled } = props;
  const responsePane = useRef<HTMLDivElement>(null);
  const shown = [selectedText, aiResponse, isLoading, error, noCorrections, requestCancelled];
  const inputIndicator = useScrollIndicator(props.inputRef, shown);
  const responseIndicator = useScrollIndicator(responsePane, shown);

  const clearInput = () => {
    props.onSelectedTextChange("");
    inputIndicator.hide();
    requestAnimationFrame(() => focusWithCaret(props.inputRef.current, "start"));
  };

  const clearResponse = () => {
    props.onAiResponseChange("");
    responseIndicator.hide();
  };

  let response: ReactNode;
  if (isLoading) {
    response = (
      <div className="relative">
        <p className="text-[11px] text-slate-400">{t.pressEscToCancel}</p>
        <div className="flex justify-center" data-testid="loading-animation">
          <div className="h-10 w-10">
            <div className="lds-ripple origin-top-left scale-50">
              <div />
              <div />
            </div>
          </div>
        </div>
      </div>
    );
  } else if (requestCancelled) {
    response = <Banner tone="amber">{t.queryCancelled}</Banner>;
  } else if (noCorrections) {
    response = (
      <Banner tone="green">
        {"✓ "}
        {t.noCorrectionsNeeded}
      </Banner>
    );
  } else if (error !== "") {
    response = <p className="text-[13px] text-red-600 dark:text-red-400">{error}</p>;
  } else if (aiResponse !== "") {
    response = <ResponseText text={aiResponse} />;
  } else {
    response = <p className="text-[13px] text-gray-400 italic">{t.aiResponsePlaceholder}</p>;
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col px-4">
      <div className="relative flex min-h-0 flex-1 basis-0 flex-col">
        <textarea
          ref={props.inputRef}
          value={selectedText}
          onChange={(event) => props.onSelectedTextChange(event.target.value)}
          dir="auto"
          placeholder={fillPlaceholder(t.textareaPlaceholder, "shortcut", props.showAppShortcutLabel)}
          spellCheck={false}
          className="always-scrollbar min-h-0 flex-1 resize-none overflow-y-scroll rounded-md bg-transparent py-1.5 pr-10 pl-4 text-[13px] text-slate-800 placeholder:text-gray-400 focus:outline-none"
        />
        {selectedText !== "" && <ClearButton label={t.clearInputText} analyticsLabel="Clear Input" onClick={clearInput} />}
        <ScrollIndicator indicator={inputIndicator.indicator} />
      </div>

      <div className="flex h-6 shrink-0 items-center gap-2">
        <div className="h-0.5 flex-1 rounded bg-gray-200" />
        <button
          type="button"
          title={t.moveAiResponseToInput}
          aria-label={t.moveAiResponseToInput}
          disabled={!props.canMoveResponseUp}
          onClick={props.onMoveUp}
          data-analytics-label="Move AI Response To Input"
          className="rounded text-slate-500 hover:text-slate-700 disabled:cursor-not-allowed disabled:opacity-40"
        >
          <MoveUpIcon />
        </button>
      </div>

      <div className="relative flex min-h-0 flex-1 basis-0 flex-col">
        <div
          ref={responsePane}
          className="always-scrollbar min-h-0 flex-1 overflow-y-scroll py-1.5 pr-10 pb-4 pl-1"
          data-testid="response-pane"
        >
          {response}
        </div>
        {aiResponse !== "" && (
          <ClearButton label={t.clearAiResponseText} analyticsLabel="Clear AI Response" onClick={clearResponse} />
        )}
        <ScrollIndicator indicator={responseIndicator.indicator} />
      </div>
    </div>
  );
}
