/**
 * The History section: the stored requests as a table sorted by the native side, the
 * recording switch, the row limit, clearing, deleting one row, and loading a row back into
 * the main screen. Everything is read anew each time the section is shown.
 */
import { ArrowUpFromLine, ChevronDown, ChevronUp, Trash2 } from "lucide-react";
import { type LogEntry, type LogSortField } from "../../commands";
import { IconButton } from "../../components/Button";
import { useI18n, type TranslationKey } from "../../i18n";
import { useSessionStore, useUiStore } from "../../stores";
import { SettingsCheckbox } from "./SettingsCheckboxRow";
import {
  actionWords,
  cutCellText,
  formatHistoryTimestamp,
  historyLimits,
  parseElapsedSeconds,
  type HistoryLimit,
} from "./historyFormat";
import { useHistoryRows, type HistorySort } from "./useHistoryRows";

export type { HistorySort } from "./useHistoryRows";

const COLUMN_COUNT = 10;

interface SortableColumn {
  field: LogSortField;
  labelKey: TranslationKey;
  analyticsName: string;
  align: "left" | "right";
}

/**
 * Column widths in px, so that the table fits the 900 px window with Load and Delete in view:
 * the date wraps onto two lines and long model names are cut, and Request and Response share
 * what is left.
 */
const columnWidths = {
  position: 30,
  created_at: 92,
  ai_provider: 80,
  model: 96,
  time: 52,
  accion: 84,
  tokens: 68,
  actions: 72,
} as const;

const sortableColumns: readonly SortableColumn[] = [
  { field: "created_at", labelKey: "historyColumnCreatedAt", analyticsName: "Created At", align: "left" },
  { field: "ai_provider", labelKey: "historyColumnProvider", analyticsName: "AI Provider", align: "left" },
  { field: "model", labelKey: "historyColumnModel", analyticsName: "Model", align: "left" },
  { field: "time", labelKey: "historyColumnTime", analyticsName: "Time", align: "left" },
  { field: "accion", labelKey: "historyColumnAction", analyticsName: "Action", align: "left" },
  { field: "tokens", labelKey: "historyColumnTokens", analyticsName: "Tokens", align: "right" },
];

/** Ascending on a new column; the column sorted ascending turns descending, and back. */
export function nextSort(current: HistorySort, field: LogSortField): HistorySort {
  if (current.field === field && current.direction === "asc") return { field, direction: "desc" };
  return { field, direction: "asc" };
}

/** Puts a history row into the main screen, as if it had just been answered. */
function loadIntoMainScreen(entry: LogEntry): void {
  const session = useSessionStore.getState();
  session.setSelectedText(entry.request);
  session.setAiResponse(entry.response);
  session.setSourceApp("", null);
  session.setTotalTokens(entry.tokens);
  session.setElapsedTime(parseElapsedSeconds(entry.time));
  session.setError("");
  session.setNoCorrections(false);
  session.setRequestCancelled(false);
  session.setIsLoading(false);
  useUiStore.getState().setShowSettings(false);
}

export function HistorySettings() {
  const { t } = useI18n();
  const { rows, limit, recording, loading, sort, setSort, changeRecording, changeLimit, clearAll, deleteRow } = useHistoryRows();

  return (
    <div className="flex h-full flex-col gap-3 px-6 py-4">
      <div className="flex shrink-0 flex-wrap items-center justify-between gap-3 rounded-xl border border-slate-200 bg-white px-4 py-2.5 shadow-sm">
        <SettingsCheckbox checked={recording} analyticsLabel="Enable History" onChange={changeRecording}>
          <strong className="font-semibold text-slate-900">{t.historyEnabled}</strong>
          <span className="text-slate-500">{t.historyEnabledDescription}</span>
        </SettingsCheckbox>
        <div className="flex items-center gap-3">
          <label className="flex items-center gap-2 text-[13px] text-slate-600">
            {t.historyLimitLabel}
            <select
              value={limit}
              onChange={(event) => changeLimit(Number(event.target.value) as HistoryLimit)}
              className="h-8 rounded-lg border border-slate-300 bg-white px-2 text-[13px] text-slate-800"
            >
              {historyLimits.map((choice) => (
                <option key={choice} value={choice}>
                  {choice}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            title={t.historyClearAll}
            disabled={rows.length === 0}
            data-analytics-label="Clear History"
            onClick={clearAll}
            className="flex h-8 items-center gap-1.5 rounded-lg border border-red-200 px-3 text-[13px] font-medium text-red-600 hover:bg-red-50 dark:border-red-900 dark:text-red-400 dark:hover:bg-red-950 disabled:cursor-not-allowed disabled:border-slate-200 disabled:text-slate-400 disabled:hover:bg-transparent"
          >
            <Trash2 aria-hidden="true" className="h-4 w-4" />
            {t.historyClearAll}
          </button>
        </div>
      </div>

      <div className="always-scrollbar min-h-0 flex-1 overflow-auto rounded-xl border border-slate-200 bg-white shadow-sm">
        <table className="w-full table-fixed border-collapse text-[12px]">
          <colgroup>
            <col style={{ width: columnWidths.position }} />
            {sortableColumns.map((column) => (
              <col key={column.field} style={{ width: columnWidths[column.field] }} />
            ))}
            <col />
            <col />
            <col style={{ width: columnWidths.actions }} />
          </colgroup>
          <thead className="sticky top-0 z-10 bg-slate-50 text-[11px] uppercase tracking-wide text-slate-500">
            <tr>
              <th scope="col" className="px-1.5 py-2 text-left font-semibold">
                #
              </th>
              {sortableColumns.map((column) => (
                <SortableColumnHeader
                  key={column.field}
                  label={t[column.labelKey]}
                  analyticsName={column.analyticsName}
                  sortField={column.field}
                  sort={sort}
                  onSort={(field) => setSort((current) => nextSort(current, field))}
                  align={column.align}
                />
              ))}
              <th scope="col" className="px-1.5 py-2 text-left font-semibold">
                {t.historyColumnRequest}
              </th>
              <th scope="col" className="px-1.5 py-2 text-left font-semibold">
                {t.historyColumnResponse}
              </th>
              <th scope="col" aria-label="actions" className="px-1.5 py-2" />
            </tr>
          </thead>
          <tbody className="divide-y divide-slate-100 text-slate-700">
            {loading ? (
              <MessageRow text={t.historyLoading} />
            ) : rows.length === 0 ? (
              <MessageRow text={t.historyEmpty} />
            ) : (
              rows.map((entry, index) => (
                <tr key={entry.id} className="hover:bg-slate-50">
                  <td className="px-1.5 py-1.5 text-slate-400">{index + 1}</td>
                  <td className="px-1.5 py-1.5">{formatHistoryTimestamp(entry.created_at)}</td>
                  <ClippedCell text={entry.ai_provider} />
                  <ClippedCell text={entry.model} />
                  <ClippedCell text={entry.time} />
                  <td className="truncate px-1.5 py-1.5 capitalize">{actionWords(entry.accion)}</td>
                  <td className="px-1.5 py-1.5 text-right tabular-nums">{entry.tokens}</td>
                  <TextCell text={entry.request} />
                  <TextCell text={entry.response} />
                  <td className="whitespace-nowrap px-1.5 py-1.5">
                    <div className="flex items-center justify-end gap-1">
                      <IconButton
                        label={t.historyLoadIntoMain}
                        data-analytics-label="Load History Entry"
                        onClick={() => loadIntoMainScreen(entry)}
                      >
                        <ArrowUpFromLine aria-hidden="true" className="h-4 w-4" />
                      </IconButton>
                      <IconButton
                        label={t.historyDeleteRow}
                        tone="danger"
                        data-analytics-label="Delete History Entry"
                        onClick={() => deleteRow(entry.id)}
                      >
                        <Trash2 aria-hidden="true" className="h-4 w-4" />
                      </IconButton>
                    </div>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function MessageRow({ text }: { text: string }) {
  return (
    <tr>
      <td colSpan={COLUMN_COUNT} className="px-4 py-8 text-center text-[13px] text-slate-500">
        {text}
      </td>
    </tr>
  );
}

function TextCell({ text }: { text: string }) {
  return (
    <td title={text} className="truncate px-1.5 py-1.5">
      {cutCellText(text)}
    </td>
  );
}

/** A short value on one line, cut with an ellipsis when its column is too narrow. */
function ClippedCell({ text }: { text: string }) {
  return (
    <td title={text} className="truncate px-1.5 py-1.5">
      {text}
    </td>
  );
}

export interface SortableColumnHeaderProps {
  label: string;
  analyticsName: string;
  sortField: LogSortField;
  sort: HistorySort;
  onSort(field: LogSortField): void;
  align: "left" | "right";
}

export function SortableColumnHeader({ label, analyticsName, sortField, sort, onSort, align }: SortableColumnHeaderProps) {
  const sorted = sort.field === sortField;
  const ascending = sorted && sort.direction === "asc";
  const descending = sorted && sort.direction === "desc";
  return (
    <th
      scope="col"
      aria-sort={ascending ? "ascending" : descending ? "descending" : "none"}
      className={`px-1.5 py-2 align-bottom font-semibold ${align === "right" ? "text-right" : "text-left"}`}
    >
      <button
        type="button"
        data-analytics-label={`Sort By ${analyticsName}`}
        onClick={() => onSort(sortField)}
        className={`inline-flex items-center gap-1 text-left uppercase hover:text-slate-700 ${align === "right" ? "flex-row" : ""}`}
      >
        {label}
        <span aria-hidden="true" className="flex flex-col leading-none">
          <ChevronUp className={`-mb-1 h-3 w-3 ${ascending ? "text-blue-600 dark:text-blue-400" : "text-slate-300"}`} />
          <ChevronDown className={`h-3 w-3 ${descending ? "text-blue-600 dark:text-blue-400" : "text-slate-300"}`} />
        </span>
      </button>
    </th>
  );
}
