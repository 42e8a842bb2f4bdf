/** The bottom row: one tab per visible action, then Copy, Insert and the settings button. */
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import type { ActionDefinition, ActionId } from "../../actions/catalogue";
import { useI18n } from "../../i18n";
import { formatBinding, formatKeyHint, type ShortcutBinding } from "../../shortcuts";
import { highlightedTabIndex } from "./mainScreenModel";

export interface ActionTabBarProps {
  activeTab: ActionId;
  focusedTabIndex: number;
  visibleActions: ActionDefinition[];
  /** The action bindings (`config.actions`), for the labels on the tabs. */
  actionBindings: Partial<Record<ActionId, ShortcutBinding>>;
  isLoading: boolean;
  canActOnResponse: boolean;
  tabBarRef: RefObject<HTMLDivElement | null>;
  onTabClick(actionId: ActionId): void;
  onTabKeyDown(event: KeyboardEvent<HTMLElement>, index: number): void;
  onCopy(): void;
  onInsert(): void;
  onOpenSettings(): void;
}

/** Two slider lines with round knobs. */
function SettingsIcon() {
  return (
    <svg
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      aria-hidden="true"
    >
      <path d="M3 8h18" />
      <path d="M3 16h18" />
      <circle cx="9" cy="8" r="2.5" fill="currentColor" />
      <circle cx="15" cy="16" r="2.5" fill="currentColor" />
    </svg>
  );
}

/** Command+N pastes the answer (the keyboard controller's key). */
const insertBinding: ShortcutBinding = { modifiers: ["Meta"], code: "KeyN" };

function bindingOpacity(isLoading: boolean, highlighted: boolean): string {
  // The disabled tab itself is drawn at 50 %, which makes the label 40 %.
  if (isLoading) return "opacity-80";
  return highlighted ? "opacity-80" : "opacity-55";
}

export function ActionTabBar(props: ActionTabBarProps) {
  const { t } = useI18n();
  const { visibleActions, focusedTabIndex, isLoading, canActOnResponse } = props;
  const highlighted = highlightedTabIndex(visibleActions, focusedTabIndex, props.activeTab);
  const insertButton = useRef<HTMLButtonElement>(null);
  // Starts false, so a screen shown with a usable answer already present focuses Insert too.
  const couldActBefore = useRef(false);

  useEffect(() => {
    // Insert takes the focus when an answer becomes usable, so that Enter then presses it.
    if (canActOnResponse && !couldActBefore.current) insertButton.current?.focus();
    couldActBefore.current = canActOnResponse;
  }, [canActOnResponse]);

  return (
    <div className="flex shrink-0 items-center gap-2 border-t border-slate-200 px-3 py-2">
      <div ref={props.tabBarRef} className="flex min-w-0 flex-1 items-center gap-1">
        {visibleActions.map((action, index) => {
          const binding = props.actionBindings[action.id];
          const bindingLabel = binding ? formatBinding(binding) : undefined;
          const isHighlighted = index === highlighted;
          return (
            <button
              key={action.id}
              type="button"
              data-tab={action.id}
              data-analytics-label={action.label}
              title={bindingLabel ? `${action.label} (${bindingLabel})` : action.label}
              tabIndex={index === focusedTabIndex ? 0 : -1}
              disabled={isLoading}
              aria-pressed={isHighlighted}
              onClick={() => props.onTabClick(action.id)}
              onKeyDown={(event) => props.onTabKeyDown(event, index)}
              // Space activates a button on key release; the key press has already run the tab.
              onKeyUp={(event) => event.key === " " && event.preventDefault()}
              className={`flex items-center gap-1.5 rounded-md px-2.5 py-1.5 text-[13px] font-medium whitespace-nowrap focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-300 disabled:cursor-not-allowed disabled:opacity-50 ${
                isHighlighted ? "bg-indigo-600 text-white" : "bg-transparent text-slate-600 hover:bg-slate-100"
              }`}
            >
              <action.Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
              <span>{action.label}</span>
              {bindingLabel && <span className={`text-[10px] ${bindingOpacity(isLoading, isHighlighted)}`}>{bindingLabel}</span>}
            </button>
          );
        })}
      </div>
      <button
        type="button"
        title={t.copy}
        disabled={!canActOnResponse}
        onClick={props.onCopy}
        data-analytics-label="Copy"
        className="rounded-md border border-slate-300 px-3 py-1.5 text-[13px] font-medium text-slate-700 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-40"
      >
        {t.copy}
      </button>
      <button
        ref={insertButton}
        type="button"
        title={`${t.insert} (${formatBinding(insertBinding)})`}
        disabled={!canActOnResponse}
        onClick={props.onInsert}
        data-analytics-label="Insert"
        className="flex items-center gap-1.5 rounded-md px-3 py-1.5 text-[13px] font-medium enabled:bg-emerald-600 enabled:text-white enabled:hover:bg-emerald-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-emerald-300 disabled:cursor-not-allowed disabled:bg-gray-200 disabled:text-gray-400"
      >
        {t.insert}
        <span className="text-[10px] opacity-75">{formatKeyHint(insertBinding)}</span>
      </button>
      <button
        type="button"
        title={t.settings}
        aria-label={t.settings}
        onClick={props.onOpenSettings}
        data-analytics-label="Open Settings"
        className="rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-700"
      >
        <SettingsIcon />
      </button>
    </div>
  );
}
