/** The welcome screen: how to capture text with the show-app shortcut. */
import { appLogo, exampleImage } from "../../assets";
import { fillPlaceholder, useI18n } from "../../i18n";
import { bindingKeyParts, useShortcutStore } from "../../shortcuts";
import { useUiStore } from "../../stores";

export function WelcomeScreen() {
  const { t } = useI18n();
  const showApp = useShortcutStore((state) => state.config.showApp);
  const dismiss = useUiStore((state) => state.dismissWelcomeScreen);
  const shortcutLabel = bindingKeyParts(showApp).join(" + ");

  return (
    <div className="mx-auto flex h-full max-w-md flex-col justify-center gap-4 p-6 text-center">
      <img src={appLogo} alt="Velmora" className="mx-auto h-11 w-11 rounded-xl" draggable={false} />
      <h1 className="text-[22px] font-semibold text-slate-900">{t.welcomeTitle}</h1>
      <p className="text-sm text-slate-600">
        {t.welcomeInstructionLine1} {fillPlaceholder(t.welcomeInstructionLine2, "shortcut", shortcutLabel)}
      </p>
      <img src={exampleImage} alt={t.welcomeExampleAlt} className="w-full rounded-lg" draggable={false} />
      <button
        type="button"
        className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700"
        data-analytics-label="Continue"
        onClick={dismiss}
      >
        {t.welcomeContinueButton}
      </button>
    </div>
  );
}
