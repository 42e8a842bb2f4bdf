/**
 * The About section: logo, name and version, the update check with its result dialog, the
 * change log, the website, and the switches for automatic update checks and usage
 * statistics.
 */
import { useEffect, useRef, useState } from "react";
import { LoaderCircle } from "lucide-react";
import { appLogo } from "../../assets";
import { getLatestVersion, getSetting, openExternalUrl, updateSetting } from "../../commands";
import { Button } from "../../components/Button";
import { MessageModal } from "../../components/MessageModal";
import { useI18n } from "../../i18n";
import { updateOptimistically } from "../../optimistic";
import { isSwitchOn } from "../../settingSwitch";
import { trimUnicode } from "../../text";
import { APP_VERSION, DOWNLOAD_URL, UPDATE_CHECK_FAILED, WEBSITE_URL, type UpdateDialogState } from "./aboutInfo";
import { ChangelogModal } from "./ChangelogModal";
import { SettingsCheckbox } from "./SettingsCheckboxRow";

const AUTO_CHECK_SETTING = "auto_check_updates";
const SHARE_STATISTICS_SETTING = "share_usage_statistics";

/** The dialog an answer of the version endpoint leads to. */
export function updateDialogFor(answer: string): UpdateDialogState {
  const latestVersion = trimUnicode(answer);
  if (latestVersion === "") return { kind: "error", message: UPDATE_CHECK_FAILED };
  // No ordering of versions: any other text, older or malformed, counts as an update.
  return latestVersion === APP_VERSION ? { kind: "up-to-date", latestVersion } : { kind: "update-available", latestVersion };
}

function UpdateDialog({ state, onClose }: { state: UpdateDialogState; onClose(): void }) {
  if (state.kind === "closed") return null;
  if (state.kind === "up-to-date") {
    return (
      <MessageModal
        open
        title="You're up to date!"
        message={
          <>
            Velmora <strong>{state.latestVersion}</strong> is currently the newest version available.
          </>
        }
        actionLabel="OK"
        onAction={onClose}
        onClose={onClose}
      />
    );
  }
  if (state.kind === "update-available") {
    return (
      <MessageModal
        open
        title="Update available"
        message={
          <>
            A newer version is available (<strong>{state.latestVersion}</strong>). Please download the latest version.
          </>
        }
        actionLabel={`Download New Version ${state.latestVersion}`}
        onAction={() => {
          openExternalUrl(DOWNLOAD_URL).catch(() => {});
          onClose();
        }}
        onClose={onClose}
      />
    );
  }
  return (
    <MessageModal
      open
      title="Update check failed"
      message={state.message}
      actionLabel="OK"
      onAction={onClose}
      onClose={onClose}
    />
  );
}

export function AboutSettings() {
  const { t } = useI18n();
  const [autoCheck, setAutoCheck] = useState(true);
  const [shareStatistics, setShareStatistics] = useState(true);
  const [changelogOpen, setChangelogOpen] = useState(false);
  const [checking, setChecking] = useState(false);
  const [dialog, setDialog] = useState<UpdateDialogState>({ kind: "closed" });
  const mounted = useRef(true);
  // A second click arrives before the re-render that disables the button.
  const checkingRef = useRef(false);

  useEffect(() => {
    mounted.current = true;
    Promise.all([getSetting(AUTO_CHECK_SETTING), getSetting(SHARE_STATISTICS_SETTING)]).then(
      ([storedAutoCheck, storedShare]) => {
        if (!mounted.current) return;
        setAutoCheck(isSwitchOn(storedAutoCheck));
        setShareStatistics(isSwitchOn(storedShare));
      },
      () => {
        // Unreadable: both stay on.
      },
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const checkForUpdates = async () => {
    if (checkingRef.current) return;
    checkingRef.current = true;
    setChecking(true);
    let next: UpdateDialogState;
    try {
      next = updateDialogFor(await getLatestVersion());
    } catch {
      next = { kind: "error", message: UPDATE_CHECK_FAILED };
    }
    checkingRef.current = false;
    if (!mounted.current) return;
    setDialog(next);
    setChecking(false);
  };

  const toggle = (key: string, value: boolean, show: (value: boolean) => void) => {
    void updateOptimistically(
      () => show(value),
      () => updateSetting(key, value ? "true" : "false"),
      () => {
        if (mounted.current) show(!value);
      },
    );
  };

  return (
    <div className="always-scrollbar h-full overflow-y-auto px-6 py-5">
      <div className="mx-auto max-w-[896px] space-y-4">
        <div className="flex gap-6 rounded-xl border border-slate-200 bg-white p-6 shadow-sm">
          <img src={appLogo} alt="Velmora" width={96} height={96} className="h-24 w-24 shrink-0 rounded-2xl" />
          <div className="flex min-w-0 flex-1 flex-col gap-3">
            <div>
              <h2 className="text-[26px] font-bold leading-tight text-slate-900">Velmora</h2>
              <p className="text-[13px] text-slate-500">{APP_VERSION}</p>
            </div>
            <div>
              <Button disabled={checking} data-analytics-label="Check For Updates" onClick={() => void checkForUpdates()}>
                {checking ? (
                  <>
                    <LoaderCircle aria-hidden="true" className="h-4 w-4 animate-spin" />
                    Checking...
                  </>
                ) : (
                  t.aboutCheckForUpdates
                )}
              </Button>
            </div>
            <SettingsCheckbox
              checked={autoCheck}
              analyticsLabel="Automatically Check For Updates"
              onChange={(checked) => toggle(AUTO_CHECK_SETTING, checked, setAutoCheck)}
            >
              {t.aboutAutoCheckUpdates}
            </SettingsCheckbox>
            <div className="flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3">
              <span className="text-[12px] text-slate-400">{t.aboutCopyright}</span>
              <div className="flex gap-2">
                <Button
                  tone="secondary"
                  size="compact"
                  data-analytics-label="Open What's New"
                  onClick={() => setChangelogOpen(true)}
                >
                  {t.aboutWhatsNew}
                </Button>
                <Button
                  tone="secondary"
                  size="compact"
                  data-analytics-label="Visit Website"
                  onClick={() => void openExternalUrl(WEBSITE_URL).catch(() => {})}
                >
                  {t.aboutVisitOurWebsite}
                </Button>
              </div>
            </div>
          </div>
        </div>

        <SettingsCheckbox
          layout="card"
          checked={shareStatistics}
          analyticsLabel="Share Usage Statistics"
          onChange={(checked) => toggle(SHARE_STATISTICS_SETTING, checked, setShareStatistics)}
        >
          <span>
            <strong className="block text-[13px] font-semibold text-slate-900">{t.aboutShareUsageStatistics}</strong>
            <span className="text-[12px] text-slate-500">{t.aboutShareUsageStatisticsDescription}</span>
          </span>
        </SettingsCheckbox>
      </div>

      <ChangelogModal open={changelogOpen} onClose={() => setChangelogOpen(false)} />
      <UpdateDialog state={dialog} onClose={() => setDialog({ kind: "closed" })} />
    </div>
  );
}
