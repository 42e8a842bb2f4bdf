/** The one-time notice that no cloud provider has an API key yet (English in every language). */
import { appLogo } from "../../assets";
import { useUiStore } from "../../stores";

export function ProviderSetupNotice() {
  const dismiss = useUiStore((state) => state.dismissAiProviderSetupScreen);

  return (
    <div className="mx-auto flex h-full max-w-md flex-col justify-center gap-4 p-6 text-center">
      <img src={appLogo} alt="Velmora" className="mx-auto h-11 w-11 rounded-xl" draggable={false} />
      <h1 className="text-[22px] font-semibold text-slate-900">Set Up Your AI Provider</h1>
      <button
        type="button"
        className="rounded-lg border border-slate-300 px-4 py-2 text-sm text-slate-700 hover:bg-slate-50"
        data-analytics-label="Dismiss AI Providers Setup"
        onClick={dismiss}
      >
        OK
      </button>
    </div>
  );
}
