/**
 * The `action_preferences` document: action order and enabled flags, how it is read from
 * its stored text, written back, and the lists derived from it.
 */
import { isJsonObject, readJsonObject } from "../json";
import { actionCatalogue, actionIds, isActionId, type ActionDefinition, type ActionId } from "../actions/catalogue";

export interface ActionPreferences {
  orderedActionIds: ActionId[];
  enabledActions: Record<ActionId, boolean>;
}

/** All four actions in catalogue order, each enabled. */
export function createDefaultActionPreferences(): ActionPreferences {
  return {
    orderedActionIds: [...actionIds],
    enabledActions: Object.fromEntries(actionIds.map((id) => [id, true])) as Record<ActionId, boolean>,
  };
}

/**
 * Reads the stored text. Always gives all four ids exactly once and a flag for each:
 * unknown and repeated ids are dropped, missing ones appended in catalogue order, and a
 * flag that is not a boolean counts as enabled.
 */
export function normalizeActionPreferences(text: string | null | undefined): ActionPreferences {
  const document = readJsonObject(text);
  if (!document) return createDefaultActionPreferences();

  const ordered: ActionId[] = [];
  const storedOrder = document.orderedActionIds;
  if (Array.isArray(storedOrder)) {
    for (const id of storedOrder) {
      if (isActionId(id) && !ordered.includes(id)) ordered.push(id);
    }
  }
  for (const id of actionIds) {
    if (!ordered.includes(id)) ordered.push(id);
  }

  const storedFlags = isJsonObject(document.enabledActions) ? document.enabledActions : {};
  const enabledActions = {} as Record<ActionId, boolean>;
  for (const id of actionIds) {
    const flag = storedFlags[id];
    enabledActions[id] = typeof flag === "boolean" ? flag : true;
  }
  return { orderedActionIds: ordered, enabledActions };
}

/** Compact JSON: `orderedActionIds` first, then `enabledActions` in catalogue order. */
export function serializeActionPreferences(preferences: ActionPreferences): string {
  const enabledActions: Record<string, boolean> = {};
  for (const id of actionIds) enabledActions[id] = preferences.enabledActions[id] !== false;
  return JSON.stringify({ orderedActionIds: preferences.orderedActionIds, enabledActions });
}

/** The catalogue entries in the stored order; ids without an entry are skipped. */
export function orderedActions(preferences: ActionPreferences): ActionDefinition[] {
  return preferences.orderedActionIds
    .map((id) => actionCatalogue.find((action) => action.id === id))
    .filter((action): action is ActionDefinition => action !== undefined);
}

/** `orderedActions` less every entry whose flag is exactly false. */
export function visibleActions(preferences: ActionPreferences): ActionDefinition[] {
  return orderedActions(preferences).filter((action) => preferences.enabledActions[action.id] !== false);
}

export function visibleActionIds(preferences: ActionPreferences): ActionId[] {
  return visibleActions(preferences).map((action) => action.id);
}
