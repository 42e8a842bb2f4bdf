/** The welcome screen: how to capture text with the show-app shortcut, and where to change it. */
import { Keyboard, SlidersHorizontal } from "lucide-react";
import { exampleImage } from "../../assets";
import { fillPlaceholder, useI18n } from "../../i18n";
import { bindingKeyParts, useShortcutStore } from "../../shortcuts";
import { useUiStore } from "../../stores";
import { OnboardingLayout, primaryButtonClass, secondaryButtonClass } from "./OnboardingLayout";

export function WelcomeScreen() {
  const { t } = useI18n();
  const showApp = useShortcutStore((s) => s.config.showApp);
  const shortcutLabel = bindingKeyParts(showApp).join(" + ");

  const changeShortcut = () => {
    const ui = useUiStore.getState();
    ui.dismissWelcomeScreen();
    ui.triggerShowAppShortcutHighlight();
    ui.setActiveSettingsSection("shortcuts");
    ui.setShowSettings(true);
  };

  return (
    <OnboardingLayout
      title={t.welcomeTitle}
      intro={`${t.welcomeInstructionLine1} ${fillPlaceholder(t.welcomeInstructionLine2, "shortcut", shortcutLabel)}`}
      footer={
        <>
          <button
            type="button"
            data-analytics-label="Continue"
            onClick={() => useUiStore.getState().dismissWelcomeScreen()}
            className={primaryButtonClass}
          >
            {t.welcomeContinueButton}
          </button>
          <button type="button" data-analytics-label="Change Shortcut" onClick={changeShortcut} className={secondaryButtonClass}>
            <SlidersHorizontal aria-hidden="true" className="h-4 w-4" />
            {t.welcomeChangeShortcutButton}
          </button>
        </>
      }
    >
      <img
        src={exampleImage}
        alt={t.welcomeExampleAlt}
        className="w-full rounded-lg border border-slate-200"
        width={932}
        height={242}
      />
      <div className="flex items-center gap-3 rounded-lg border border-blue-100 bg-blue-50 px-4 py-3 text-[13px] text-slate-700 dark:border-blue-900 dark:bg-blue-950">
        <Keyboard aria-hidden="true" className="h-5 w-5 shrink-0 text-blue-600 dark:text-blue-400" />
        <span>{fillPlaceholder(t.welcomeShortcutHint, "shortcut", shortcutLabel)}</span>
      </div>
    </OnboardingLayout>
  );
}
