/** The one-time notice that no cloud provider has an API key yet. Its texts are English in every language. */
import { Bot, KeyRound, SlidersHorizontal } from "lucide-react";
import { useUiStore } from "../../stores";
import { OnboardingLayout, primaryButtonClass, secondaryButtonClass } from "./OnboardingLayout";

export function ProviderSetupNotice() {
  const openProviders = () => {
    const ui = useUiStore.getState();
    ui.dismissAiProviderSetupScreen();
    ui.setActiveSettingsSection("providers");
    ui.setShowSettings(true);
  };

  return (
    <OnboardingLayout
      title="Set Up Your AI Provider"
      intro="All AI provider API keys are currently empty. Configure at least one provider in Settings > AI Providers before using Velmora, or ignore this message and do it later."
      footer={
        <>
          <button
            type="button"
            data-analytics-label="Open AI Providers Setup"
            onClick={openProviders}
            className={primaryButtonClass}
          >
            <SlidersHorizontal aria-hidden="true" className="h-4 w-4" />
            Open AI Providers
          </button>
          <button
            type="button"
            data-analytics-label="Dismiss AI Providers Setup"
            onClick={() => useUiStore.getState().dismissAiProviderSetupScreen()}
            className={secondaryButtonClass}
          >
            OK
          </button>
        </>
      }
    >
      <div className="flex items-center gap-3 rounded-lg bg-slate-100 px-4 py-3 text-[13px] text-slate-700">
        <Bot aria-hidden="true" className="h-5 w-5 shrink-0 text-slate-600" />
        <span>Supported cloud providers include Gemini, OpenAI, Grok, DeepSeek, and Claude.</span>
      </div>
      <div className="flex items-center gap-3 rounded-lg border border-slate-200 bg-white px-4 py-3 text-[13px] text-slate-700">
        <KeyRound aria-hidden="true" className="h-5 w-5 shrink-0 text-slate-600" />
        <span>This notice appears only once. You can open the setup now or press OK to continue and configure it later.</span>
      </div>
    </OnboardingLayout>
  );
}
