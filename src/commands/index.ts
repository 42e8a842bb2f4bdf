/**
 * Thin wrappers over the native commands. Each invokes one command through the bridge and
 * returns its promise unchanged: the command's result, or a rejection carrying the native
 * error text. They catch nothing; every caller decides what a failure does. An argument
 * whose value is absent is left out of the invocation (the bridge drops `undefined`).
 *
 * Not wrapped on purpose: `update_show_app_shortcut` (the shortcut store),
 * `pause_show_app_shortcut` and `resume_show_app_shortcut` (the Shortcuts section) and
 * `track_analytics_event` (`trackEvent` in analytics) invoke the bridge themselves.
 */
import { invoke } from "../bridge";
import { actionCommands, type ActionId } from "../actions/catalogue";

/** One AI answer (`AiResult`). */
export interface AiResult {
  text: string;
  total_tokens: number;
  prompt_tokens: number;
  response_tokens: number;
}

/** The active provider as the page shows it (`AiMetadata`). */
export interface AiMetadata {
  provider_id: string;
  provider: string;
  model?: string | null;
}

/** One history row (`LogEntry`). */
export interface LogEntry {
  id: number;
  created_at: string;
  ai_provider: string;
  model: string;
  request: string;
  response: string;
  tokens: number;
  time: string;
  accion: string;
}

/** What `insertLog` records: the request, its answer, tokens, "3s"-style time and action id. */
export interface LogRecord {
  request: string;
  response: string;
  tokens: number;
  time: string;
  accion: string;
}

export type WindowMode = "main" | "settings";

export type LogSortField = "created_at" | "ai_provider" | "model" | "time" | "accion" | "tokens";

export type LogSortDirection = "asc" | "desc";

/** Reads a setting; null when the key has no row. */
export function getSetting(key: string): Promise<string | null> {
  return invoke<string | null>("get_setting", { key });
}

export function updateSetting(key: string, value: string): Promise<null> {
  return invoke<null>("update_setting", { key, value });
}

export function setLaunchAtLogin(enabled: boolean): Promise<null> {
  return invoke<null>("set_launch_at_login", { enabled });
}

export function runActionCommand(actionId: ActionId, text: string): Promise<AiResult> {
  return invoke<AiResult>(actionCommands[actionId], { text });
}

export function getAiMetadata(): Promise<AiMetadata> {
  return invoke<AiMetadata>("get_ai_metadata");
}

export function cancelCurrentRequest(): Promise<boolean> {
  return invoke<boolean>("cancel_current_request");
}

export function insertLog(record: LogRecord): Promise<null> {
  const { request, response, tokens, time, accion } = record;
  return invoke<null>("insert_log", { request, response, tokens, time, accion });
}

export function setWindowMode(mode: WindowMode, settingsHeight?: number, mainHeight?: number): Promise<null> {
  return invoke<null>("set_window_mode", { mode, settingsHeight, mainHeight });
}

export function hideWindow(): Promise<null> {
  return invoke<null>("hide_window");
}

export function pasteToApp(text: string, appName: string): Promise<null> {
  return invoke<null>("paste_to_app", { text, appName });
}

export function openExternalUrl(url: string): Promise<null> {
  return invoke<null>("open_external_url", { url });
}

export function getLatestVersion(): Promise<string> {
  return invoke<string>("get_latest_version");
}

export function getLogs(limit: number, sortField?: LogSortField, sortDirection?: LogSortDirection): Promise<LogEntry[]> {
  return invoke<LogEntry[]>("get_logs", { limit, sortField, sortDirection });
}

export function deleteLog(id: number): Promise<null> {
  return invoke<null>("delete_log", { id });
}

export function clearLogs(): Promise<null> {
  return invoke<null>("clear_logs");
}
