/**
 * How a binding is shown: ⌘K on the tabs and hints, keycaps ["⌘", "K"] and "⌘ + K" elsewhere.
 * On Linux the keys carry their names there (Super+K, keycaps ["Super", "K"]); the stored
 * bindings are the same on both.
 */
import { hostPlatform, type HostPlatform } from "../bridge";
import type { ShortcutBinding, ShortcutModifier } from "./model";

const modifierNames: Readonly<Record<HostPlatform, Readonly<Record<ShortcutModifier, string>>>> = {
  macos: { Meta: "⌘", Control: "⌃", Alt: "⌥", Shift: "⇧" },
  linux: { Meta: "Super", Control: "Ctrl", Alt: "Alt", Shift: "Shift" },
};

/** Keys whose macOS symbol means nothing on a Linux keyboard. */
const linuxKeyNames: Readonly<Record<string, string>> = {
  Backspace: "Backspace",
  Delete: "Delete",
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

export function formatKeyCode(code: string, platform: HostPlatform = hostPlatform()): string {
  if (platform === "linux" && Object.hasOwn(linuxKeyNames, code)) return linuxKeyNames[code]!;
  if (code.startsWith("Key")) return code.slice(3).toUpperCase();
  if (code.startsWith("Digit")) return code.slice(5);
  if (code.startsWith("Numpad")) {
    const rest = code.slice(6);
    return /^[0-9]+$/.test(rest) ? rest : `Numpad ${rest}`;
  }
  return Object.hasOwn(namedKeys, code) ? namedKeys[code]! : code;
}

/** The modifier symbols (names on Linux) followed by the key name, one part each. */
export function bindingKeyParts(binding: ShortcutBinding, platform: HostPlatform = hostPlatform()): string[] {
  const names = modifierNames[platform];
  return [...binding.modifiers.map((modifier) => names[modifier]), formatKeyCode(binding.code, platform)];
}

/** ⌘K on macOS, Super+K on Linux. */
export function formatBinding(binding: ShortcutBinding, platform: HostPlatform = hostPlatform()): string {
  return bindingKeyParts(binding, platform).join(platform === "linux" ? "+" : "");
}

/** A small hint beside a button's text: "⌘ N" on macOS, Super+N on Linux. */
export function formatKeyHint(binding: ShortcutBinding, platform: HostPlatform = hostPlatform()): string {
  return platform === "linux" ? formatBinding(binding, platform) : bindingKeyParts(binding, platform).join(" ");
}
