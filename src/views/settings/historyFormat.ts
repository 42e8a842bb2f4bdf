/** How the History section reads its settings and shows the stored rows. */

export const historyLimits = [10, 50, 100, 300, 500] as const;
export type HistoryLimit = (typeof historyLimits)[number];
export const DEFAULT_HISTORY_LIMIT: HistoryLimit = 50;

/** Longest request or response shown in a cell, in UTF-16 code units, before "…". */
export const HISTORY_CELL_MAX_LENGTH = 200;

/** The stored limit read as a base-10 integer from its start; anything but the five choices is 50. */
export function readHistoryLimit(text: string | null | undefined): HistoryLimit {
  const value = Number.parseInt(text ?? "", 10);
  return (historyLimits as readonly number[]).includes(value) ? (value as HistoryLimit) : DEFAULT_HISTORY_LIMIT;
}

/**
 * A `created_at` text in the local date and time format. The database form ("2026-03-01
 * 08:05:09") carries no zone and is UTC; a text that does not parse is shown as stored.
 */
export function formatHistoryTimestamp(createdAt: string): string {
  if (createdAt === "") return "";
  const isoText = createdAt.includes("T") ? createdAt : `${createdAt.replace(" ", "T")}Z`;
  const moment = new Date(isoText);
  return Number.isNaN(moment.getTime()) ? createdAt : moment.toLocaleString();
}

/** The number of the first run of digits of a time text such as "3s"; 0 when there is none. */
export function parseElapsedSeconds(time: string): number {
  const digits = /\d+/.exec(time);
  return digits ? Number(digits[0]) : 0;
}

/** A cell text cut to its first 200 code units followed by "…" when longer. */
export function cutCellText(text: string): string {
  return text.length > HISTORY_CELL_MAX_LENGTH ? `${text.slice(0, HISTORY_CELL_MAX_LENGTH)}…` : text;
}

/** "fix_spelling" as "fix spelling"; the capitals are the stylesheet's. */
export function actionWords(accion: string): string {
  return accion.replaceAll("_", " ");
}
