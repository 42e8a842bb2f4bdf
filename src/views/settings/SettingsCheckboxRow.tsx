import { useId, type ReactNode } from "react";

export interface SettingsCheckboxRowProps {
  label: string;
  analyticsLabel: string;
  value: boolean;
  description: string;
  onChange(checked: boolean): void;
}

/** A labelled row whose checkbox and description form one clickable label. */
export function SettingsCheckboxRow({ label, analyticsLabel, value, description, onChange }: SettingsCheckboxRowProps) {
  const labelId = useId();
  return (
    <SettingsRow label={label} labelId={labelId}>
      <label className="flex cursor-pointer items-center gap-2 text-[13px] text-slate-700">
        <input
          type="checkbox"
          checked={value}
          aria-describedby={labelId}
          data-analytics-label={analyticsLabel}
          onChange={(event) => onChange(event.target.checked)}
          className="h-4 w-4 cursor-pointer accent-blue-600"
        />
        <span>{description}</span>
      </label>
    </SettingsRow>
  );
}

export interface SettingsRowProps {
  label: string;
  labelId?: string;
  children: ReactNode;
}

/** One row of the General card: a 170 px right-aligned label column, then the control. */
export function SettingsRow({ label, labelId, children }: SettingsRowProps) {
  return (
    <div className="grid grid-cols-[170px_1fr] items-center gap-4 py-3">
      <span id={labelId} className="text-right text-[13px] font-medium text-slate-600">
        {label}
      </span>
      <div className="flex min-w-0 items-center">{children}</div>
    </div>
  );
}
