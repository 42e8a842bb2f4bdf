/** The shared frame of the two onboarding views: a centred column with the logo and a title. */
import type { ReactNode } from "react";
import { appLogo } from "../../assets";

export interface OnboardingLayoutProps {
  title: string;
  intro: ReactNode;
  children: ReactNode;
  footer: ReactNode;
}

export function OnboardingLayout({ title, intro, children, footer }: OnboardingLayoutProps) {
  return (
    <div className="always-scrollbar flex h-full w-full justify-center overflow-y-auto bg-white px-6 py-6">
      <div className="flex w-full max-w-[448px] flex-col gap-5 self-center">
        <header className="flex flex-col items-center gap-3 text-center">
          <img src={appLogo} alt="Velmora" width={44} height={44} className="h-11 w-11 rounded-xl" />
          <h1 className="text-[22px] font-semibold text-slate-900">{title}</h1>
          <p className="text-[13px] leading-relaxed text-slate-600">{intro}</p>
        </header>
        {children}
        <footer className="flex flex-col gap-2">{footer}</footer>
      </div>
    </div>
  );
}

export const primaryButtonClass =
  "flex h-10 w-full items-center justify-center gap-2 rounded-lg bg-blue-600 text-[14px] font-semibold text-white hover:bg-blue-700";
export const secondaryButtonClass =
  "flex h-10 w-full items-center justify-center gap-2 rounded-lg border border-slate-300 bg-white text-[14px] font-medium text-slate-700 hover:bg-slate-50";
