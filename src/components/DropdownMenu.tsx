/**
 * A single-choice menu: a 200 px button showing the chosen entry and, while open, the list
 * of entries. The list is measured once when it opens and drawn with fixed positioning on
 * the document body, so no scrolling card clips or moves it.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ChevronDown } from "lucide-react";

export interface DropdownEntry<V extends string> {
  value: V;
  /** What the button and the menu item show for this entry. */
  content: ReactNode;
  analyticsLabel: string;
}

export interface DropdownMenuProps<V extends string> {
  entries: readonly DropdownEntry<V>[];
  value: string;
  onChange(value: V): void;
  /** The analytics label of the button that opens the menu. */
  analyticsLabel: string;
  ariaLabel?: string;
}

interface MenuPosition {
  top: number;
  left: number;
  width: number;
}

const MENU_GAP_PX = 4;

export function DropdownMenu<V extends string>({ entries, value, onChange, analyticsLabel, ariaLabel }: DropdownMenuProps<V>) {
  const [position, setPosition] = useState<MenuPosition | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const open = position !== null;
  const shown = entries.find((entry) => entry.value === value) ?? entries[0];

  // A press or the focus going anywhere but the button and the menu closes it: the keyboard
  // reaches another menu's button only by moving the focus, so two menus never lie open over
  // each other, whichever way each was opened.
  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (buttonRef.current?.contains(target) || menuRef.current?.contains(target))) return;
      setPosition(null);
    };
    document.addEventListener("mousedown", closeOutside);
    document.addEventListener("focusin", closeOutside);
    return () => {
      document.removeEventListener("mousedown", closeOutside);
      document.removeEventListener("focusin", closeOutside);
    };
  }, [open]);

  const toggle = () => {
    if (open) {
      setPosition(null);
      return;
    }
    const rect = buttonRef.current?.getBoundingClientRect();
    if (!rect) return;
    setPosition({ top: rect.bottom + MENU_GAP_PX, left: rect.left, width: rect.width });
  };

  const choose = (entry: DropdownEntry<V>) => {
    setPosition(null);
    onChange(entry.value);
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        data-analytics-label={analyticsLabel}
        onClick={toggle}
        className="flex h-9 w-[200px] items-center justify-between gap-2 rounded-lg border border-slate-300 bg-white px-3 text-left text-[13px] text-slate-800 shadow-sm hover:border-slate-400 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500"
      >
        <span className="flex min-w-0 items-center gap-2 truncate">{shown?.content}</span>
        <ChevronDown aria-hidden="true" className="h-4 w-4 shrink-0 text-slate-500" />
      </button>
      {position &&
        createPortal(
          <div
            ref={menuRef}
            role="listbox"
            aria-label={ariaLabel}
            className="overflow-hidden rounded-lg border border-slate-200 bg-white py-1 shadow-lg"
            style={{ position: "fixed", top: position.top, left: position.left, width: position.width, zIndex: 9999 }}
          >
            {entries.map((entry) => {
              const selected = entry.value === shown?.value;
              return (
                <button
                  key={entry.value}
                  type="button"
                  role="option"
                  aria-selected={selected}
                  data-analytics-label={entry.analyticsLabel}
                  onClick={() => choose(entry)}
                  className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-[13px] hover:bg-slate-100 ${
                    selected ? "font-semibold text-blue-600 dark:text-blue-400" : "text-slate-700"
                  }`}
                >
                  {entry.content}
                </button>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
