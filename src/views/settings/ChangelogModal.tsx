/** The "What's New" dialog: every change-log entry, newest first, in the current language. */
import { useEffect, useRef, type MouseEvent } from "react";
import { useI18n } from "../../i18n";
import { changelogEntries } from "./aboutInfo";

export const CHANGELOG_TITLE_ID = "changelog-modal-title";

export interface ChangelogModalProps {
  open: boolean;
  onClose(): void;
}

export function ChangelogModal({ open, onClose }: ChangelogModalProps) {
  const { t } = useI18n();
  const closeButton = useRef<HTMLButtonElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    closeButton.current?.focus();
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
      data-testid="changelog-modal-overlay"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={CHANGELOG_TITLE_ID}
        className="flex max-h-[85%] w-[440px] max-w-[92%] flex-col rounded-xl border border-slate-200 bg-white shadow-xl"
      >
        <div className="border-b border-slate-200 px-5 py-3">
          <h2 id={CHANGELOG_TITLE_ID} className="text-[15px] font-semibold text-slate-900">
            {t.changelogTitle}
          </h2>
        </div>
        <div className="always-scrollbar min-h-0 flex-1 space-y-4 overflow-y-auto px-5 py-4">
          {changelogEntries.map((entry) => (
            <section key={entry.version}>
              <h3 className="mb-2 text-[18px] font-bold text-slate-900">{entry.version}</h3>
              <ul className="space-y-1.5 text-[13px] leading-relaxed text-slate-700">
                {entry.items.map((item) => (
                  <li key={item} className="flex gap-2">
                    <span aria-hidden="true">—</span>
                    <span>{t[item]}</span>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
        <div className="flex justify-end border-t border-slate-200 px-5 py-3">
          <button
            ref={closeButton}
            type="button"
            onClick={onClose}
            data-analytics-label="Close Changelog"
            className="rounded-md bg-indigo-600 px-4 py-1.5 text-[13px] font-medium text-white hover:bg-indigo-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-400"
          >
            {t.changelogClose}
          </button>
        </div>
      </div>
    </div>
  );
}
