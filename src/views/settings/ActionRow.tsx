/** One action in the Actions list: its select button, enable checkbox and drag handle. */
import type { ReactNode } from "react";
import type { ActionDefinition } from "../../actions/catalogue";

export interface ActionRowProps {
  action: ActionDefinition;
  isActive: boolean;
  isEnabled: boolean;
  /** This row is being dragged (the row in the list, or the copy under the pointer). */
  isDragging?: boolean;
  /** The lifted copy that follows the pointer during a drag. */
  isOverlay?: boolean;
  onSelect?(): void;
  onEnabledChange?(enabled: boolean): void;
  dragHandle: ReactNode;
}

export function ActionRow({
  action,
  isActive,
  isEnabled,
  isDragging = false,
  isOverlay = false,
  onSelect,
  onEnabledChange,
  dragHandle,
}: ActionRowProps) {
  const lifted = isOverlay || isDragging;
  const selected = isActive && !lifted;
  const { Icon } = action;

  const rowLook = lifted
    ? "bg-white shadow-xl ring-1 ring-slate-200"
    : selected
      ? "bg-blue-600 text-white shadow-sm"
      : "bg-white hover:bg-slate-50 ring-1 ring-slate-200";
  const labelColour = selected ? "text-white" : isEnabled ? "text-slate-800" : "text-slate-400";

  return (
    <div data-action-id={action.id} className={`flex items-center gap-1 rounded-xl p-1.5 ${rowLook}`}>
      <button
        type="button"
        onClick={onSelect}
        aria-pressed={isActive}
        data-analytics-label={action.label}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-lg px-1.5 py-1 text-left"
      >
        <span
          className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-lg ${
            selected ? "bg-white/20 text-white" : "bg-slate-100 text-slate-600"
          }`}
        >
          <Icon aria-hidden="true" className="h-4 w-4" />
        </span>
        <span className={`truncate text-[13px] font-medium ${labelColour}`}>{action.label}</span>
      </button>
      <input
        type="checkbox"
        checked={isEnabled}
        disabled={isOverlay}
        aria-label={`Toggle ${action.label}`}
        data-analytics-label={`Toggle ${action.label}`}
        onClick={(event) => event.stopPropagation()}
        onChange={(event) => onEnabledChange?.(event.target.checked)}
        className="h-4 w-4 shrink-0 cursor-pointer accent-blue-600 disabled:cursor-default"
      />
      {dragHandle}
    </div>
  );
}
