/** The status line: character counts, tokens, time, and the active provider and model. */
import { Fragment, type ReactNode } from "react";
import { ProviderLogo } from "../../components/ProviderLogo";
import { useI18n } from "../../i18n";

export interface StatusBarProps {
  selectedTextLength: number;
  aiResponseLength: number;
  totalTokens: number;
  elapsedTimeLabel: string;
  aiProviderId: string;
  aiProvider: string;
  aiModel: string;
  aiModelMissing: boolean;
}

function Value({ children }: { children: ReactNode }) {
  return <strong className="font-bold not-italic text-slate-700">{children}</strong>;
}

const Separator = () => <span aria-hidden="true">|</span>;

export function StatusBar(props: StatusBarProps) {
  const { t } = useI18n();
  const items: ReactNode[] = [
    <span>
      {"input "}
      {t.characters}
      {": "}
      <Value>{props.selectedTextLength}</Value>
    </span>,
    <span>
      {"output "}
      {t.characters}
      {": "}
      <Value>{props.aiResponseLength}</Value>
    </span>,
    <Separator />,
    <span>
      {t.tokens}
      {": "}
      <Value>{props.totalTokens}</Value>
    </span>,
    <span>
      {t.time}
      {": "}
      <Value>{props.elapsedTimeLabel}</Value>
    </span>,
    <Separator />,
    <span>
      {t.aiProviderLabel}
      {": "}
      <ProviderLogo providerId={props.aiProviderId} width={12} height={12} className="mr-1 inline-block h-3 w-3 align-[-2px]" />
      <Value>{props.aiProvider}</Value>
    </span>,
    <span>
      {t.modelLabel}
      {": "}
      {props.aiModelMissing ? (
        <span className="rounded bg-rose-100 px-1.5 py-px text-[10px] font-semibold not-italic text-rose-700 dark:bg-rose-950 dark:text-rose-300">
          {t.noModelSelected}
        </span>
      ) : (
        <Value>{props.aiModel}</Value>
      )}
    </span>,
  ];

  return (
    <div
      className="flex min-h-[26px] shrink-0 items-center justify-end gap-3 px-4 text-[11px] italic text-slate-500"
      data-testid="status-bar"
    >
      {items.map((item, index) => (
        <Fragment key={index}>{item}</Fragment>
      ))}
    </div>
  );
}
