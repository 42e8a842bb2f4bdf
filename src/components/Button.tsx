/**
 * The page's button, primary or secondary, and its icon-only counterpart, so that every
 * Update, Check and Open button looks and disables alike. Both default to `type="button"`:
 * none of them submits a form.
 */
import type { ButtonHTMLAttributes, ReactNode } from "react";

type NativeButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "className" | "children">;

const buttonBase =
  "inline-flex shrink-0 items-center justify-center gap-2 rounded-lg text-[13px] disabled:cursor-not-allowed disabled:opacity-50";

const buttonTones = {
  primary: "bg-blue-600 font-semibold text-white hover:bg-blue-700",
  // A lesser choice beside or instead of a primary one: outlined, on the panel's colour.
  secondary: "border border-slate-300 font-medium text-slate-700 hover:bg-slate-50",
} as const;

const buttonSizes = {
  regular: "h-9 px-5",
  // Beside a heading inside a panel, where the regular height would stretch the row.
  compact: "h-8 px-4",
} as const;

export interface ButtonProps extends NativeButtonProps {
  tone?: keyof typeof buttonTones;
  size?: keyof typeof buttonSizes;
  children: ReactNode;
}

export function Button({ tone = "primary", size = "regular", type = "button", children, ...rest }: ButtonProps) {
  return (
    <button type={type} className={`${buttonBase} ${buttonTones[tone]} ${buttonSizes[size]}`} {...rest}>
      {children}
    </button>
  );
}

const iconBase = "flex h-7 w-7 items-center justify-center rounded-md text-slate-500";

const iconTones = {
  neutral: "hover:bg-slate-100 hover:text-slate-700",
  danger: "hover:bg-red-50 hover:text-red-600 dark:hover:bg-red-950 dark:hover:text-red-400",
} as const;

export interface IconButtonProps extends Omit<NativeButtonProps, "title" | "aria-label"> {
  /** Names the button for assistive technology and as its tooltip. */
  label: string;
  tone?: keyof typeof iconTones;
  /** The icon, hidden from assistive technology by the caller. */
  children: ReactNode;
}

export function IconButton({ label, tone = "neutral", type = "button", children, ...rest }: IconButtonProps) {
  return (
    <button type={type} title={label} aria-label={label} className={`${iconBase} ${iconTones[tone]}`} {...rest}>
      {children}
    </button>
  );
}
