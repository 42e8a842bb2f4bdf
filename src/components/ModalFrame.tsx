/**
 * The frame of the page's modal dialogs: a dimmed, blurred overlay over the whole window with a
 * centred panel of a header (the title that labels the dialog), a body and a footer. While
 * open, the given element has the focus, and Escape anywhere or a press on the overlay outside
 * the panel closes it.
 */
import { useLayoutEffect, useRef, type MouseEvent, type ReactNode, type RefObject } from "react";

export interface ModalFrameProps {
  titleId: string;
  title: ReactNode;
  /** Width and height limits of the panel, as utility classes. */
  panelClassName: string;
  bodyClassName: string;
  footer: ReactNode;
  /** The element that takes the focus when the dialog opens. */
  initialFocus: RefObject<HTMLElement | null>;
  onClose(): void;
  overlayTestId?: string;
  children: ReactNode;
}

export function ModalFrame({
  titleId,
  title,
  panelClassName,
  bodyClassName,
  footer,
  initialFocus,
  onClose,
  overlayTestId,
  children,
}: ModalFrameProps) {
  // The latest onClose, so the window listener need not be re-attached on every render.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // At commit, so the dialog never shows without its focus and its Escape handling.
  useLayoutEffect(() => {
    initialFocus.current?.focus();
    // Bubble phase and no stopPropagation: the window-wide Escape rule also sees the key.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [initialFocus]);

  const onOverlayMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/35 backdrop-blur-[2px]"
      onMouseDown={onOverlayMouseDown}
      data-testid={overlayTestId}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`flex flex-col rounded-xl border border-slate-200 bg-white shadow-xl ${panelClassName}`}
      >
        <div className="border-b border-slate-200 px-5 py-3">
          <h2 id={titleId} className="text-[15px] font-semibold text-slate-900">
            {title}
          </h2>
        </div>
        <div className={bodyClassName}>{children}</div>
        <div className="flex justify-end border-t border-slate-200 px-5 py-3">{footer}</div>
      </div>
    </div>
  );
}

/** The look of a dialog's one footer button. */
export const modalButtonClass =
  "rounded-md bg-indigo-600 px-4 py-1.5 text-[13px] font-medium text-white hover:bg-indigo-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-400";
