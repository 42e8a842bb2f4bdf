/**
 * A modal dialog with a title, a message and one action button, over a dimmed window.
 * Used for the main screen's translate notice and the About view's update dialogs.
 */
import { useRef, type ReactNode } from "react";
import { ModalFrame, modalButtonClass } from "./ModalFrame";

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
  if (!open) return null;
  return (
    <ModalFrame
      titleId={MESSAGE_MODAL_TITLE_ID}
      title={title}
      panelClassName="w-[420px] max-w-[92%]"
      bodyClassName="px-5 py-4 text-[13px] leading-relaxed text-slate-700"
      initialFocus={actionButton}
      onClose={onClose}
      overlayTestId="message-modal-overlay"
      footer={
        <button
          ref={actionButton}
          type="button"
          onClick={onAction}
          data-analytics-label="Update Status Action"
          className={modalButtonClass}
        >
          {actionLabel}
        </button>
      }
    >
      {message}
    </ModalFrame>
  );
}
