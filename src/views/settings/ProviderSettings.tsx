/**
 * The AI Providers section: one tab per provider, the button that makes the shown provider
 * the active one, and its three connection fields. Field edits stay in memory until Update
 * writes all six configurations together.
 */
import { useId, useState } from "react";
import { Eye, EyeOff } from "lucide-react";
import { ProviderLogo } from "../../components/ProviderLogo";
import { useI18n } from "../../i18n";
import type { ProviderConfig, ProviderConfigMember, ProviderId } from "../../stores";
import { providerDisplayName, providerOrder } from "./options";
import { StatusText } from "./StatusText";
import { Button } from "../../components/Button";

export interface ProviderSettingsProps {
  activeConfig: ProviderConfig;
  currentProvider: ProviderId;
  providersLoading: boolean;
  providersSaving: boolean;
  providersStatus: string;
  selectedProvider: ProviderId;
  onProviderChange(id: ProviderId): void;
  onSelectCurrentProvider(id: ProviderId): void;
  onConfigFieldChange(member: ProviderConfigMember, value: string): void;
  onUpdate(): void;
}

const fieldClass =
  "h-9 w-full rounded-lg border border-slate-300 bg-white px-3 text-[13px] text-slate-800 placeholder:text-gray-400 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500/30 disabled:cursor-not-allowed disabled:opacity-60";

function FieldLabel({ htmlFor, children }: { htmlFor: string; children: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-[11px] font-semibold uppercase tracking-wide text-slate-500">
      {children}
    </label>
  );
}

export function ProviderSettings({
  activeConfig,
  currentProvider,
  providersLoading,
  providersSaving,
  providersStatus,
  selectedProvider,
  onProviderChange,
  onSelectCurrentProvider,
  onConfigFieldChange,
  onUpdate,
}: ProviderSettingsProps) {
  const { t } = useI18n();
  const [showKey, setShowKey] = useState(false);
  const ids = { url: useId(), key: useId(), model: useId() };
  const isCurrent = selectedProvider === currentProvider;
  const selectedName = providerDisplayName(selectedProvider);

  return (
    <div className="always-scrollbar h-full overflow-y-auto px-6 py-6">
      <div className="mx-auto max-w-[896px] space-y-5 rounded-xl border border-slate-200 bg-white p-6 shadow-sm">
        <div>
          <h2 className="text-[16px] font-semibold text-slate-900">{t.aiProviderSettings}</h2>
          <p className="mt-1 text-[13px] text-slate-500">{t.aiProviderDescription}</p>
        </div>

        <div role="tablist" className="grid grid-cols-2 gap-1 rounded-xl bg-slate-100 p-1 md:grid-cols-6">
          {providerOrder.map((id) => {
            const active = id === selectedProvider;
            return (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={active}
                data-analytics-label={`Select Provider ${providerDisplayName(id)}`}
                onClick={() => onProviderChange(id)}
                className={`flex items-center justify-center gap-2 rounded-lg px-2 py-2 text-[13px] font-medium transition-colors ${
                  active ? "bg-white text-blue-600 shadow-sm dark:text-blue-400" : "text-slate-600 hover:bg-gray-200"
                }`}
              >
                <ProviderLogo providerId={id} width={16} height={16} className="h-4 w-4 shrink-0" />
                <span className="truncate">{providerDisplayName(id)}</span>
              </button>
            );
          })}
        </div>

        <div className="flex flex-wrap items-center gap-3">
          <button
            type="button"
            disabled={providersLoading || isCurrent}
            data-analytics-label={`Use Provider ${selectedName}`}
            onClick={() => onSelectCurrentProvider(selectedProvider)}
            className="h-9 rounded-lg border border-blue-600 px-4 text-[13px] font-medium text-blue-600 hover:bg-blue-50 dark:text-blue-400 dark:hover:bg-blue-950 disabled:cursor-not-allowed disabled:border-slate-300 disabled:text-slate-400 disabled:hover:bg-transparent"
          >
            {isCurrent ? t.currentProviderSelected : t.useThisProvider}
          </button>
          <span className="text-[13px] text-slate-600">
            {t.activeProvider}: <strong className="font-semibold text-slate-900">{providerDisplayName(currentProvider)}</strong>
          </span>
        </div>

        <div className="space-y-4">
          <div>
            <FieldLabel htmlFor={ids.url}>{t.apiUrl}</FieldLabel>
            <input
              id={ids.url}
              type="text"
              placeholder="https://..."
              value={activeConfig.api_url}
              disabled={providersLoading}
              onChange={(event) => onConfigFieldChange("api_url", event.target.value)}
              className={fieldClass}
            />
          </div>
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <div>
              <FieldLabel htmlFor={ids.key}>{t.apiKey}</FieldLabel>
              <div className="relative">
                <input
                  id={ids.key}
                  type={showKey ? "text" : "password"}
                  placeholder={t.enterApiKey}
                  value={activeConfig.api_key}
                  disabled={providersLoading}
                  autoComplete="off"
                  onChange={(event) => onConfigFieldChange("api_key", event.target.value)}
                  className={`${fieldClass} pr-10`}
                />
                <button
                  type="button"
                  disabled={providersLoading}
                  title={showKey ? t.hideApiKey : t.showApiKey}
                  aria-label={showKey ? t.hideApiKey : t.showApiKey}
                  data-analytics-label={showKey ? "Hide API Key" : "Show API Key"}
                  onClick={() => setShowKey((shown) => !shown)}
                  className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-slate-500 hover:text-slate-700 disabled:cursor-not-allowed disabled:opacity-50"
                >
                  {showKey ? <EyeOff aria-hidden="true" className="h-4 w-4" /> : <Eye aria-hidden="true" className="h-4 w-4" />}
                </button>
              </div>
            </div>
            <div>
              <FieldLabel htmlFor={ids.model}>{t.model}</FieldLabel>
              <input
                id={ids.model}
                type="text"
                placeholder={t.modelName}
                value={activeConfig.model}
                disabled={providersLoading}
                onChange={(event) => onConfigFieldChange("model", event.target.value)}
                className={fieldClass}
              />
            </div>
          </div>
        </div>

        <div className="flex items-center gap-4">
          <Button
            disabled={providersSaving || providersLoading}
            data-analytics-label="Update Provider Settings"
            onClick={onUpdate}
          >
            {providersSaving ? t.updating : t.update}
          </Button>
          <StatusText text={providersStatus} />
        </div>
      </div>
    </div>
  );
}
