import type { LucideIcon } from "lucide-react";

export interface SettingsSectionTabProps {
  label: string;
  analyticsLabel: string;
  Icon: LucideIcon;
  isActive: boolean;
  onClick(): void;
}

/** One section button of the settings top bar: the icon above its label. */
export function SettingsSectionTab({ label, analyticsLabel, Icon, isActive, onClick }: SettingsSectionTabProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={isActive}
      data-analytics-label={analyticsLabel}
      className={`flex min-w-[104px] flex-col items-center gap-1 rounded-lg px-3 py-1.5 text-[12px] font-medium transition-colors ${
        isActive
          ? "bg-blue-50 text-blue-600 ring-1 ring-inset ring-blue-200 dark:bg-blue-950 dark:text-blue-300 dark:ring-blue-800"
          : "text-slate-600 hover:bg-slate-100"
      }`}
    >
      <Icon aria-hidden="true" className="h-5 w-5" />
      <span>{label}</span>
    </button>
  );
}
