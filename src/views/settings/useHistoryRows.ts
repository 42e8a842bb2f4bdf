/**
 * The rows of the History section and the two settings beside them: read anew each time the
 * section is shown, fetched again on every change of limit or sort (only the newest answer
 * counts), and changed optimistically. Nothing is set after the section has gone.
 */
import { useEffect, useRef, useState } from "react";
import {
  clearLogs,
  deleteLog,
  getLogs,
  getSetting,
  updateSetting,
  type LogEntry,
  type LogSortDirection,
  type LogSortField,
} from "../../commands";
import { updateOptimistically } from "../../optimistic";
import { isSwitchOn } from "../../settingSwitch";
import { DEFAULT_HISTORY_LIMIT, readHistoryLimit, type HistoryLimit } from "./historyFormat";

export interface HistorySort {
  field: LogSortField;
  direction: LogSortDirection;
}

const INITIAL_SORT: HistorySort = { field: "created_at", direction: "desc" };

export function useHistoryRows() {
  const [rows, setRows] = useState<LogEntry[]>([]);
  const [limit, setLimit] = useState<HistoryLimit>(DEFAULT_HISTORY_LIMIT);
  const [recording, setRecording] = useState(true);
  const [loading, setLoading] = useState(true);
  const [sort, setSort] = useState<HistorySort>(INITIAL_SORT);
  const mounted = useRef(true);
  const latestFetch = useRef(0);

  useEffect(() => {
    mounted.current = true;
    Promise.all([getSetting("history_limit"), getSetting("history_enabled")])
      .then(([storedLimit, storedEnabled]) => {
        if (!mounted.current) return;
        setLimit(readHistoryLimit(storedLimit));
        setRecording(isSwitchOn(storedEnabled));
      })
      .catch(() => {
        if (mounted.current) setLimit(DEFAULT_HISTORY_LIMIT);
      })
      .finally(() => {
        if (mounted.current) setLoading(false);
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const fetchId = ++latestFetch.current;
    const isCurrent = () => mounted.current && fetchId === latestFetch.current;
    getLogs(limit, sort.field, sort.direction).then(
      (entries) => {
        if (isCurrent()) setRows(entries);
      },
      () => {
        if (isCurrent()) setRows([]);
      },
    );
  }, [limit, sort]);

  const changeRecording = (enabled: boolean) => {
    const previous = recording;
    void updateOptimistically(
      () => setRecording(enabled),
      () => updateSetting("history_enabled", enabled ? "true" : "false"),
      () => {
        if (mounted.current) setRecording(previous);
      },
    );
  };

  const changeLimit = (next: HistoryLimit) => {
    const previous = limit;
    void updateOptimistically(
      () => setLimit(next),
      () => updateSetting("history_limit", String(next)),
      () => {
        if (mounted.current) setLimit(previous);
      },
    );
  };

  const clearAll = () => {
    clearLogs().then(
      () => {
        if (mounted.current) setRows([]);
      },
      () => {
        // A failed clear changes nothing.
      },
    );
  };

  const deleteRow = (id: number) => {
    const before = rows;
    void updateOptimistically(
      () => setRows(before.filter((entry) => entry.id !== id)),
      () => deleteLog(id),
      () => {
        if (mounted.current) setRows(before);
      },
    );
  };

  return { rows, limit, recording, loading, sort, setSort, changeRecording, changeLimit, clearAll, deleteRow };
}
