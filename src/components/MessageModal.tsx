/**
 * A modal dialog with a title, a message and one action button, over a dimmed window.
 * Used for the main screen's translate notice and the About view's update dialogs.
 */
import { useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";

export const MESSAGE_MODAL_TITLE_ID = "update-status-modal-title";

export interface MessageModalProps {
  open: boolean;
  title: ReactNode;
  /** May hold bold runs (`<strong>`). */
  message: ReactNode;
  actionLabel: ReactNode;
  onAction(): void;
  onClose(): void;
}

export function MessageModal({ open, title, message, actionLabel, onAction, onClose }: MessageModalProps) {
  const actionButton = useRef<HTMLButtonElement>(null);
  // The latest onClose, so the window listener need not be re-attached on every render.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // At commit, so the dialog never shows without its focus and its Escape handling.
  useLayoutEffect(() => {
    if (!open) return;
    actionButton.current?.focus();
    // Bubble phase and no stopPropagation: the window-wide Escape rule also sees the key.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open]);

  if (!open) return null;

  const onOverlayMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/35 backdrop-blur-[2px]"
      onMouseDown={onOverlayMouseDown}
      data-testid="message-modal-overlay"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={MESSAGE_MODAL_TITLE_ID}
        className="w-[420px] max-w-[92%] rounded-xl border border-slate-200 bg-white shadow-xl"
      >
        <div className="border-b border-slate-200 px-5 py-3">
          <h2 id={MESSAGE_MODAL_TITLE_ID} className="text-[15px] font-semibold text-slate-900">
            {title}
          </h2>
        </div>
        <div className="px-5 py-4 text-[13px] leading-relaxed text-slate-700">{message}</div>
        <div className="flex justify-end border-t border-slate-200 px-5 py-3">
          <button
            ref={actionButton}
            type="button"
            onClick={onAction}
            data-analytics-label="Update Status Action"
            className="rounded-md bg-indigo-600 px-4 py-1.5 text-[13px] font-medium text-white hover:bg-indigo-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-400"
          >
            {actionLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
