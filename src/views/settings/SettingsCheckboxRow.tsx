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
      <SettingsCheckbox checked={value} describedBy={labelId} analyticsLabel={analyticsLabel} onChange={onChange}>
        <span>{description}</span>
      </SettingsCheckbox>
    </SettingsRow>
  );
}

const checkboxLayouts = {
  // In a row, after a label or among other controls.
  inline: {
    label: "flex cursor-pointer items-center gap-2 text-[13px] text-slate-700",
    input: "h-4 w-4 cursor-pointer accent-blue-600",
  },
  // A card of its own, the box beside the first line of a heading and its description.
  card: {
    label: "flex cursor-pointer items-start gap-3 rounded-xl border border-slate-200 bg-white p-5 shadow-sm",
    input: "mt-0.5 h-4 w-4 cursor-pointer accent-blue-600",
  },
} as const;

export interface SettingsCheckboxProps {
  checked: boolean;
  analyticsLabel: string;
  /** The id of the element that describes the checkbox, beside its own text. */
  describedBy?: string;
  layout?: keyof typeof checkboxLayouts;
  onChange(checked: boolean): void;
  /** The text the box is labelled by; clicking it toggles the box. */
  children: ReactNode;
}

/** A settings switch: a checkbox and its text as one clickable label. */
export function SettingsCheckbox({
  checked,
  analyticsLabel,
  describedBy,
  layout = "inline",
  onChange,
  children,
}: SettingsCheckboxProps) {
  const classes = checkboxLayouts[layout];
  return (
    <label className={classes.label}>
      <input
        type="checkbox"
        checked={checked}
        aria-describedby={describedBy}
        data-analytics-label={analyticsLabel}
        onChange={(event) => onChange(event.target.checked)}
        className={classes.input}
      />
      {children}
    </label>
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
