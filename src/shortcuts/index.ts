/** Key bindings: the model, their labels and the store. */
export * from "./model";
export * from "./labels";
export { useShortcutStore, shortcutErrors, SHORTCUTS_SETTING, type ShortcutState } from "./shortcutStore";
