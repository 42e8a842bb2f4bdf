/**
 * The Actions section: the four actions in the user's order, reordered by dragging and
 * switched on or off (both written at once as `action_preferences`), and the prompt editor
 * of the selected action, written only by its Update button.
 */
import { useState } from "react";
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical } from "lucide-react";
import { actionCatalogue, findAction, type ActionDefinition, type ActionId } from "../../actions/catalogue";
import { useI18n } from "../../i18n";
import { orderedActions, type ActionPreferences } from "../../stores";
import { ActionRow } from "./ActionRow";
import { StatusText } from "./StatusText";
import { Button } from "../../components/Button";

export interface ActionSettingsProps {
  activeActionId: ActionId;
  activePromptDraft: string;
  activePromptValue: string;
  actionPreferences: ActionPreferences;
  promptSavingId: ActionId | null;
  promptStatus: string;
  promptsLoading: boolean;
  onActiveActionChange(id: ActionId): void;
  onActionPreferencesChange(preferences: ActionPreferences): void;
  onPromptDraftChange(text: string): void;
  onPromptUpdate(): void;
}

/** A drag only starts once the pointer has moved more than this from where it was pressed. */
const DRAG_START_DISTANCE_PX = 4;
const OVERLAY_WIDTH_PX = 304;

/** An action counts as enabled unless its flag is exactly false. */
export function isActionEnabled(preferences: ActionPreferences, id: ActionId): boolean {
  return preferences.enabledActions[id] !== false;
}

/**
 * The order after dropping `draggedId` on `targetId`: the dragged id leaves its place and
 * takes the target's index. None when nothing moves.
 */
export function reorderActionIds(order: readonly ActionId[], draggedId: string, targetId: string | null): ActionId[] | null {
  if (targetId === null || targetId === draggedId) return null;
  const from = order.indexOf(draggedId as ActionId);
  const to = order.indexOf(targetId as ActionId);
  if (from < 0 || to < 0) return null;
  const next = [...order];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

export function ActionSettings(props: ActionSettingsProps) {
  const { actionPreferences, onActionPreferencesChange } = props;
  const [draggedId, setDraggedId] = useState<ActionId | null>(null);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_DISTANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const list = orderedActions(actionPreferences);
  const edited = findAction(props.activeActionId) ?? actionCatalogue[0]!;
  const draggedAction = draggedId ? findAction(draggedId) : undefined;

  const setEnabled = (id: ActionId, enabled: boolean) =>
    onActionPreferencesChange({
      ...actionPreferences,
      enabledActions: { ...actionPreferences.enabledActions, [id]: enabled },
    });

  const onDragStart = (event: DragStartEvent) => setDraggedId(String(event.active.id) as ActionId);
  const onDragEnd = (event: DragEndEvent) => {
    setDraggedId(null);
    const order = reorderActionIds(
      actionPreferences.orderedActionIds,
      String(event.active.id),
      event.over ? String(event.over.id) : null,
    );
    if (order) onActionPreferencesChange({ ...actionPreferences, orderedActionIds: order });
  };

  return (
    <div className="flex h-full gap-4 px-6 py-5">
      <div className="always-scrollbar w-[320px] shrink-0 overflow-y-auto">
        {props.promptsLoading ? (
          <LoadingPrompts />
        ) : (
          <DndContext
            sensors={sensors}
            collisionDetection={closestCenter}
            onDragStart={onDragStart}
            onDragEnd={onDragEnd}
            onDragCancel={() => setDraggedId(null)}
          >
            <SortableContext items={list.map((action) => action.id)} strategy={verticalListSortingStrategy}>
              <div className="flex flex-col gap-2 p-1">
                {list.map((action) => (
                  <SortableActionRow
                    key={action.id}
                    action={action}
                    isActive={action.id === props.activeActionId}
                    isEnabled={isActionEnabled(actionPreferences, action.id)}
                    onSelect={() => props.onActiveActionChange(action.id)}
                    onEnabledChange={(enabled) => setEnabled(action.id, enabled)}
                  />
                ))}
              </div>
            </SortableContext>
            <DragOverlay>
              {draggedAction ? (
                <div style={{ width: OVERLAY_WIDTH_PX }}>
                  <ActionRow
                    action={draggedAction}
                    isActive={draggedAction.id === props.activeActionId}
                    isEnabled={isActionEnabled(actionPreferences, draggedAction.id)}
                    isOverlay
                    dragHandle={
                      <span className="flex h-8 w-8 shrink-0 items-center justify-center text-slate-400">
                        <GripVertical aria-hidden="true" className="h-4 w-4" />
                      </span>
                    }
                  />
                </div>
              ) : null}
            </DragOverlay>
          </DndContext>
        )}
      </div>
      <PromptEditor {...props} action={edited} />
    </div>
  );
}

function LoadingPrompts() {
  const { t } = useI18n();
  return (
    <div className="rounded-xl border border-dashed border-slate-300 px-4 py-6 text-center text-[13px] text-slate-500">
      {t.loadingPrompts}
    </div>
  );
}

interface SortableActionRowProps {
  action: ActionDefinition;
  isActive: boolean;
  isEnabled: boolean;
  onSelect(): void;
  onEnabledChange(enabled: boolean): void;
}

function SortableActionRow({ action, isActive, isEnabled, onSelect, onEnabledChange }: SortableActionRowProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: action.id,
  });
  const moveLabel = `Move ${action.label}`;
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.35 : undefined }}
    >
      <ActionRow
        action={action}
        isActive={isActive}
        isEnabled={isEnabled}
        isDragging={isDragging}
        onSelect={onSelect}
        onEnabledChange={onEnabledChange}
        dragHandle={
          <button
            ref={setActivatorNodeRef}
            type="button"
            {...attributes}
            {...listeners}
            aria-label={moveLabel}
            title={moveLabel}
            data-analytics-label={moveLabel}
            onClick={(event) => event.stopPropagation()}
            className="flex h-8 w-8 shrink-0 cursor-grab touch-none items-center justify-center rounded-lg text-slate-400 hover:bg-slate-100 hover:text-slate-700 active:cursor-grabbing"
          >
            <GripVertical aria-hidden="true" className="h-4 w-4" />
          </button>
        }
      />
    </div>
  );
}

interface PromptEditorProps extends ActionSettingsProps {
  action: ActionDefinition;
}

function PromptEditor({
  action,
  activePromptDraft,
  activePromptValue,
  promptSavingId,
  promptStatus,
  onPromptDraftChange,
  onPromptUpdate,
}: PromptEditorProps) {
  const { t } = useI18n();
  const saving = promptSavingId === action.id;
  const { Icon } = action;
  return (
    <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border border-slate-200 bg-white shadow-sm">
      <header className="flex items-start justify-between gap-4 border-b border-slate-200 px-5 py-3">
        <div>
          <h2 className="text-[14px] font-semibold text-slate-900">{t.actionPrompt}</h2>
          <p className="text-[12px] text-slate-500">
            {t.updatePromptDescription} <strong className="font-semibold">{action.label}</strong>.
          </p>
        </div>
        <Button
          size="compact"
          disabled={saving || activePromptDraft === activePromptValue}
          data-analytics-label="Update Prompt"
          onClick={onPromptUpdate}
        >
          {saving ? t.updating : t.update}
        </Button>
      </header>
      <div className="always-scrollbar flex-1 space-y-4 overflow-y-auto px-5 py-4">
        <div>
          <p className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-slate-500">{t.promptName}</p>
          <div className="flex items-center gap-3 rounded-lg border border-slate-200 bg-slate-50 px-3 py-2">
            <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-white text-slate-600 shadow-sm">
              <Icon aria-hidden="true" className="h-4 w-4" />
            </span>
            <span className="text-[13px] font-medium text-slate-800">{action.label}</span>
          </div>
        </div>
        <div>
          <p className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-slate-500">{t.content}</p>
          <div className="rounded-lg border border-slate-200 bg-slate-50 p-3">
            <p className="mb-2 text-[12px] text-slate-500">
              {t.promptUsedBy} {action.label}.
            </p>
            <textarea
              aria-label={t.content}
              value={activePromptDraft}
              placeholder={`${t.editPromptPlaceholder} ${action.label}...`}
              onChange={(event) => onPromptDraftChange(event.target.value)}
              className="min-h-[320px] w-full resize-none rounded-lg border border-slate-300 bg-white p-3 text-[13px] leading-6 text-slate-800 placeholder:text-gray-400 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500/30"
            />
          </div>
        </div>
        <StatusText text={promptStatus} boxed />
      </div>
    </section>
  );
}
