/** How a binding is shown: ⌘K on the tabs and hints, keycaps ["⌘", "K"] and "⌘ + K" elsewhere. */
import type { ShortcutBinding, ShortcutModifier } from "./model";

const modifierSymbols: Readonly<Record<ShortcutModifier, string>> = {
  Meta: "⌘",
  Control: "⌃",
  Alt: "⌥",
  Shift: "⇧",
};

const namedKeys: Readonly<Record<string, string>> = {
  Space: "Space",
  Tab: "Tab",
  Enter: "Enter",
  Escape: "Esc",
  Backspace: "⌫",
  Delete: "⌦",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
};

export function formatKeyCode(code: string): string {
  if (code.startsWith("Key")) return code.slice(3).toUpperCase();
  if (code.startsWith("Digit")) return code.slice(5);
  if (code.startsWith("Numpad")) {
    const rest = code.slice(6);
    return /^[0-9]+$/.test(rest) ? rest : `Numpad ${rest}`;
  }
  return Object.hasOwn(namedKeys, code) ? namedKeys[code]! : code;
}

/** The modifier symbols followed by the key name, one part each. */
export function bindingKeyParts(binding: ShortcutBinding): string[] {
  return [...binding.modifiers.map((modifier) => modifierSymbols[modifier]), formatKeyCode(binding.code)];
}

export function formatBinding(binding: ShortcutBinding): string {
  return bindingKeyParts(binding).join("");
}
