/** The header: the application the text came from, or the product line with the capture hint. */
import { appLogo } from "../../assets";
import { fillPlaceholder, useI18n } from "../../i18n";

export interface SourceAppHeaderProps {
  sourceApp: string;
  sourceAppIcon: string | null;
  hasSelectedText: boolean;
  /** Label of the show-app binding (⌘K). */
  showAppShortcutLabel: string;
  onSourceAppIconError(): void;
}

/** Four small squares in the text colour, for an application without an icon. */
export function SourceAppFallbackIcon() {
  return (
    <span
      className="flex h-5 w-5 shrink-0 items-center justify-center rounded-md border border-slate-300 text-slate-700"
      data-testid="source-app-fallback-icon"
    >
      <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" fill="currentColor">
        <rect x="1" y="1" width="4" height="4" rx="1" opacity="0.9" />
        <rect x="7" y="1" width="4" height="4" rx="1" opacity="0.6" />
        <rect x="1" y="7" width="4" height="4" rx="1" opacity="0.6" />
        <rect x="7" y="7" width="4" height="4" rx="1" opacity="0.9" />
      </svg>
    </span>
  );
}

export function SourceAppHeader({
  sourceApp,
  sourceAppIcon,
  hasSelectedText,
  showAppShortcutLabel,
  onSourceAppIconError,
}: SourceAppHeaderProps) {
  const { t } = useI18n();
  const showsSource = sourceApp !== "" && hasSelectedText;

  return (
    <header className="flex min-h-[36px] shrink-0 items-center gap-2 px-4 pt-2 pb-1 text-[13px] text-slate-700">
      {showsSource ? (
        <>
          {sourceAppIcon !== null ? (
            <img
              src={sourceAppIcon}
              alt={`${sourceApp} icon`}
              className="h-5 w-5 shrink-0 rounded"
              draggable={false}
              onError={onSourceAppIconError}
            />
          ) : (
            <SourceAppFallbackIcon />
          )}
          <span className="truncate font-bold">{sourceApp}</span>
        </>
      ) : (
        <>
          <img src={appLogo} alt="Velmora logo" className="h-5 w-5 shrink-0 rounded" draggable={false} />
          <span className="truncate">
            <strong className="font-bold">Velmora</strong>
            {" · "}
            <span className="text-slate-500">{fillPlaceholder(t.selectTextHint, "shortcut", showAppShortcutLabel)}</span>
          </span>
        </>
      )}
    </header>
  );
}
