/**
 * Thin wrappers over the native commands. Each invokes one command through the bridge and
 * returns its promise unchanged: the command's result, or a rejection carrying the native
 * error text. They catch nothing; every caller decides what a failure does. An argument
 * whose value is absent is left out of the invocation (the bridge drops `undefined`).
 */
import {
  invoke,
  type AiMetadata,
  type AiResult,
  type LogEntry,
  type LogSortDirection,
  type LogSortField,
  type NativeBinding,
  type WindowMode,
} from "../bridge";
import { actionCommands, type ActionId } from "../actions/catalogue";

export type { AiMetadata, AiResult, LogEntry, LogSortDirection, LogSortField, NativeBinding, WindowMode } from "../bridge";

/** What `insertLog` records: the request, its answer, tokens, "3s"-style time and action id. */
export interface LogRecord {
  request: string;
  response: string;
  tokens: number;
  time: string;
  accion: string;
}

/** Reads a setting; null when the key has no row. */
export function getSetting(key: string): Promise<string | null> {
  return invoke("get_setting", { key });
}

export function updateSetting(key: string, value: string): Promise<null> {
  return invoke("update_setting", { key, value });
}

export function setLaunchAtLogin(enabled: boolean): Promise<null> {
  return invoke("set_launch_at_login", { enabled });
}

export function runActionCommand(actionId: ActionId, text: string): Promise<AiResult> {
  return invoke(actionCommands[actionId], { text });
}

export function getAiMetadata(): Promise<AiMetadata> {
  return invoke("get_ai_metadata");
}

export function cancelCurrentRequest(): Promise<boolean> {
  return invoke("cancel_current_request");
}

export function insertLog(record: LogRecord): Promise<null> {
  const { request, response, tokens, time, accion } = record;
  return invoke("insert_log", { request, response, tokens, time, accion });
}

export function setWindowMode(mode: WindowMode, settingsHeight?: number, mainHeight?: number): Promise<null> {
  return invoke("set_window_mode", { mode, settingsHeight, mainHeight });
}

export function hideWindow(): Promise<null> {
  return invoke("hide_window");
}

export function pasteToApp(text: string, appName: string): Promise<null> {
  return invoke("paste_to_app", { text, appName });
}

export function openExternalUrl(url: string): Promise<null> {
  return invoke("open_external_url", { url });
}

export function getLatestVersion(): Promise<string> {
  return invoke("get_latest_version");
}

export function getLogs(limit: number, sortField?: LogSortField, sortDirection?: LogSortDirection): Promise<LogEntry[]> {
  return invoke("get_logs", { limit, sortField, sortDirection });
}

export function deleteLog(id: number): Promise<null> {
  return invoke("delete_log", { id });
}

export function clearLogs(): Promise<null> {
  return invoke("clear_logs");
}

/** Registers the show-app shortcut system-wide; the native side also stores it. */
export function updateShowAppShortcut(binding: NativeBinding): Promise<null> {
  return invoke("update_show_app_shortcut", { binding });
}

/** Lets the show-app shortcut through again; its grab stays as it is while paused. */
export function resumeShowAppShortcut(): Promise<null> {
  return invoke("resume_show_app_shortcut");
}

/** Stops the show-app shortcut from acting while a binding is being recorded. */
export function pauseShowAppShortcut(): Promise<null> {
  return invoke("pause_show_app_shortcut");
}

export function trackAnalyticsEvent(eventName: string, properties?: Record<string, unknown>): Promise<null> {
  return invoke("track_analytics_event", { eventName, properties });
}
