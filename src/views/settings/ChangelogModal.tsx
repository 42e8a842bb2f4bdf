/** The "What's New" dialog: every change-log entry, newest first, in the current language. */
import { useRef } from "react";
import { ModalFrame, modalButtonClass } from "../../components/ModalFrame";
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
  if (!open) return null;
  return (
    <ModalFrame
      titleId={CHANGELOG_TITLE_ID}
      title={t.changelogTitle}
      panelClassName="max-h-[85%] w-[440px] max-w-[92%]"
      bodyClassName="always-scrollbar min-h-0 flex-1 space-y-4 overflow-y-auto px-5 py-4"
      initialFocus={closeButton}
      onClose={onClose}
      overlayTestId="changelog-modal-overlay"
      footer={
        <button
          ref={closeButton}
          type="button"
          onClick={onClose}
          data-analytics-label="Close Changelog"
          className={modalButtonClass}
        >
          {t.changelogClose}
        </button>
      }
    >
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
    </ModalFrame>
  );
}
