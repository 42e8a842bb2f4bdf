/** The main screen's derived values: pure functions of the stores' fields. */
import type { ActionDefinition, ActionId } from "../../actions/catalogue";
import { hasNonBlank } from "../../text";

/** An answer Copy, Insert and move-up can act on: present, and not only a no-corrections note. */
export function canActOnResponse(aiResponse: string, noCorrections: boolean): boolean {
  return aiResponse !== "" && !noCorrections;
}

export function hasSelectedText(selectedText: string): boolean {
  return hasNonBlank(selectedText);
}

export function isModelMissing(aiModel: string): boolean {
  return !hasNonBlank(aiModel);
}

/** "<1s" for a finished answer that took under a second; otherwise the whole seconds and "s". */
export function elapsedTimeLabel(elapsedTime: number, isLoading: boolean, totalTokens: number): string {
  if (elapsedTime === 0 && !isLoading && totalTokens > 0) return "<1s";
  return `${elapsedTime}s`;
}

/** The tab drawn highlighted: the focused one, else the active action's; -1 for none. */
export function highlightedTabIndex(
  visibleActions: readonly ActionDefinition[],
  focusedTabIndex: number,
  activeTab: ActionId,
): number {
  if (focusedTabIndex >= 0) return focusedTabIndex < visibleActions.length ? focusedTabIndex : -1;
  return visibleActions.findIndex((action) => action.id === activeTab);
}
