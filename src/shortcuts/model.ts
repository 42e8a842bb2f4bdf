/**
 * The page's key bindings: the record, the defaults, reading and writing the `shortcuts`
 * setting, equality and conflicts between the five slots, and matching a key event.
 * Key codes are physical key names ("KeyK", "F5") compared exactly as received.
 */
import { actionIds, type ActionId } from "../actions/catalogue";
import { isJsonObject, readJsonObject } from "../json";
import { hasNonBlank } from "../text";

export type ShortcutModifier = "Meta" | "Control" | "Alt" | "Shift";

/** The canonical modifier order of every binding the page builds or reads. */
export const modifierOrder: readonly ShortcutModifier[] = ["Meta", "Control", "Alt", "Shift"];

export interface ShortcutBinding {
  modifiers: ShortcutModifier[];
  code: string;
}

export interface ShortcutsConfig {
  /** The system-wide show-app binding. */
  showApp: ShortcutBinding;
  /** One binding per action, acting only inside the window; always the four ids in catalogue order. */
  actions: Record<ActionId, ShortcutBinding>;
}

export type ShortcutSlot = "showApp" | `action:${ActionId}`;

export interface ShortcutConflict {
  /** The later slot of the pair holding equal bindings. */
  slot: ShortcutSlot;
  conflictsWith: ShortcutSlot;
}

export type ShortcutSaveResult = { ok: true } | { ok: false; conflict: ShortcutConflict } | { ok: false; error: string };

/** The key-state fields of a keydown event that bindings look at. */
export interface KeyEventLike {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_AND_LOCK_KEY_CODES: ReadonlySet<string> = new Set([
  "MetaLeft",
  "MetaRight",
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  "OSLeft",
  "OSRight",
  "CapsLock",
  "Fn",
  "FnLock",
]);

const defaultActionKeys: Readonly<Record<ActionId, string>> = {
  improve: "KeyI",
  translate: "KeyT",
  rephrase: "KeyR",
  fix_spelling: "KeyF",
};

export function defaultShowAppBinding(): ShortcutBinding {
  return { modifiers: ["Meta"], code: "KeyK" };
}

export function defaultActionBinding(actionId: ActionId): ShortcutBinding {
  return { modifiers: ["Meta"], code: defaultActionKeys[actionId] };
}

/** A fresh copy of the defaults: ⌘K to show the app, ⌘I ⌘T ⌘R ⌘F for the actions. */
export function createDefaultShortcutsConfig(): ShortcutsConfig {
  return {
    showApp: defaultShowAppBinding(),
    actions: Object.fromEntries(actionIds.map((id) => [id, defaultActionBinding(id)])) as Record<ActionId, ShortcutBinding>,
  };
}

export function actionSlot(actionId: ActionId): ShortcutSlot {
  return `action:${actionId}`;
}

function copyBinding(binding: ShortcutBinding): ShortcutBinding {
  return { modifiers: [...binding.modifiers], code: binding.code };
}

/** Keeps "Meta", "Control", "Alt", "Shift" (exact) once each, in that order; a non-list gives []. */
export function normalizeModifiers(value: unknown): ShortcutModifier[] {
  if (!Array.isArray(value)) return [];
  return modifierOrder.filter((modifier) => value.includes(modifier));
}

export function isModifierKeyCode(code: string): boolean {
  return MODIFIER_AND_LOCK_KEY_CODES.has(code);
}

function isFunctionKeyCode(code: string): boolean {
  return /^F[0-9]+$/.test(code);
}

/**
 * Reads one stored binding. Unknown modifier names (also the aliases "Cmd", "Ctrl", … that
 * only the native side accepts) are dropped; a binding left without modifiers falls back
 * whole, except a lone function key, which the Shortcuts view records for actions. The
 * show-app slot never keeps a lone key: `readShowAppBinding` refuses it.
 */
export function readBinding(value: unknown, fallback: ShortcutBinding): ShortcutBinding {
  if (!isJsonObject(value)) return copyBinding(fallback);
  const modifiers = normalizeModifiers(value.modifiers);
  const code = typeof value.code === "string" && hasNonBlank(value.code) ? value.code : fallback.code;
  if (modifiers.length === 0 && !isFunctionKeyCode(code)) return copyBinding(fallback);
  return { modifiers, code };
}

/** At least one modifier, a code with a non-blank character, and not a modifier or lock key. */
export function isValidShowAppBinding(binding: ShortcutBinding): boolean {
  return binding.modifiers.length > 0 && hasNonBlank(binding.code) && !isModifierKeyCode(binding.code);
}

/** Like `readBinding`, but a double-tap binding (`doubleTap` true) or an invalid one gives the fallback. */
export function readShowAppBinding(value: unknown, fallback: ShortcutBinding = defaultShowAppBinding()): ShortcutBinding {
  const binding = readBinding(value, fallback);
  if (isJsonObject(value) && value.doubleTap === true) return copyBinding(fallback);
  return isValidShowAppBinding(binding) ? binding : copyBinding(fallback);
}

/** Reads the setting's text; bad JSON or a non-object gives all defaults, a bad slot its own default. */
export function parseShortcutsConfig(text: string | null | undefined): ShortcutsConfig {
  const defaults = createDefaultShortcutsConfig();
  const parsed = readJsonObject(text);
  if (!parsed) return defaults;
  const storedActions = isJsonObject(parsed.actions) ? parsed.actions : {};
  const actions = {} as Record<ActionId, ShortcutBinding>;
  for (const id of actionIds) actions[id] = readBinding(storedActions[id], defaults.actions[id]);
  return { showApp: readShowAppBinding(parsed.showApp, defaults.showApp), actions };
}

function storedBinding(binding: ShortcutBinding): ShortcutBinding {
  return { modifiers: normalizeModifiers(binding.modifiers), code: binding.code };
}

/** Compact JSON: `showApp` then `actions`; each binding `modifiers` then `code`. */
export function serializeShortcutsConfig(config: ShortcutsConfig): string {
  const actions: Record<string, ShortcutBinding> = {};
  for (const [id, binding] of Object.entries(config.actions)) actions[id] = storedBinding(binding);
  return JSON.stringify({ showApp: storedBinding(config.showApp), actions });
}

/** Same code (exact) and the same modifiers in any order. */
export function bindingsEqual(a: ShortcutBinding, b: ShortcutBinding): boolean {
  if (a.code !== b.code || a.modifiers.length !== b.modifiers.length) return false;
  const sortedA = [...a.modifiers].sort();
  const sortedB = [...b.modifiers].sort();
  return sortedA.every((modifier, index) => modifier === sortedB[index]);
}

function slotsInOrder(config: ShortcutsConfig): Array<[ShortcutSlot, ShortcutBinding]> {
  const slots: Array<[ShortcutSlot, ShortcutBinding]> = [["showApp", config.showApp]];
  for (const [id, binding] of Object.entries(config.actions)) slots.push([actionSlot(id as ActionId), binding]);
  return slots;
}

/** Every pair of slots holding equal bindings, the later slot as `slot`, in nested slot order. */
export function findShortcutConflicts(config: ShortcutsConfig): ShortcutConflict[] {
  const slots = slotsInOrder(config);
  const conflicts: ShortcutConflict[] = [];
  slots.forEach(([first, firstBinding], index) => {
    for (const [second, secondBinding] of slots.slice(index + 1)) {
      if (bindingsEqual(firstBinding, secondBinding)) conflicts.push({ slot: second, conflictsWith: first });
    }
  });
  return conflicts;
}

export function findConflictForSlot(config: ShortcutsConfig, slot: ShortcutSlot): ShortcutConflict | undefined {
  return findShortcutConflicts(config).find((conflict) => conflict.slot === slot || conflict.conflictsWith === slot);
}

function heldModifiers(event: KeyEventLike): ShortcutModifier[] {
  const held: ShortcutModifier[] = [];
  if (event.metaKey) held.push("Meta");
  if (event.ctrlKey) held.push("Control");
  if (event.altKey) held.push("Alt");
  if (event.shiftKey) held.push("Shift");
  return held;
}

/** The binding a keydown describes; none while only a modifier or lock key is down. */
export function bindingFromKeyEvent(event: KeyEventLike): ShortcutBinding | undefined {
  if (isModifierKeyCode(event.code)) return undefined;
  return { modifiers: heldModifiers(event), code: event.code };
}

/** Same code, and exactly the binding's modifiers held: an extra or a missing one fails. */
export function eventMatchesBinding(event: KeyEventLike, binding: ShortcutBinding): boolean {
  if (event.code !== binding.code) return false;
  const wanted = new Set(binding.modifiers);
  const held = heldModifiers(event);
  return held.length === wanted.size && held.every((modifier) => wanted.has(modifier));
}
