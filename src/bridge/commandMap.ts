/**
 * Every native command the page may invoke, with its arguments and its result, so that a
 * misspelt name or a wrong argument fails to compile. The native command table has the same
 * 22 names; an argument marked optional may be left out (or sent as `null`).
 */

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

export type WindowMode = "main" | "settings";

export type LogSortField = "created_at" | "ai_provider" | "model" | "time" | "accion" | "tokens";

export type LogSortDirection = "asc" | "desc";

/** A binding as the native side reads it: modifier names and a key code. */
export interface NativeBinding {
  modifiers: readonly string[];
  code: string;
}

type NoArgs = undefined;

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

export interface NativeCommands {
  improve_text: Command<{ text: string }, AiResult>;
  translate_text: Command<{ text: string }, AiResult>;
  rephrase_text: Command<{ text: string }, AiResult>;
  fix_spelling_text: Command<{ text: string }, AiResult>;
  cancel_current_request: Command<NoArgs, boolean>;
  get_ai_metadata: Command<NoArgs, AiMetadata>;
  insert_log: Command<{ request: string; response: string; tokens: number; time: string; accion: string }, null>;
  get_logs: Command<{ limit: number; sortField?: LogSortField; sortDirection?: LogSortDirection }, LogEntry[]>;
  delete_log: Command<{ id: number }, null>;
  clear_logs: Command<NoArgs, null>;
  get_setting: Command<{ key: string }, string | null>;
  update_setting: Command<{ key: string; value: string }, null>;
  set_launch_at_login: Command<{ enabled: boolean }, null>;
  hide_window: Command<NoArgs, null>;
  set_window_mode: Command<{ mode: WindowMode; settingsHeight?: number | null; mainHeight?: number | null }, null>;
  paste_to_app: Command<{ text: string; appName: string }, null>;
  open_external_url: Command<{ url: string }, null>;
  get_latest_version: Command<NoArgs, string>;
  update_show_app_shortcut: Command<{ binding: NativeBinding }, null>;
  pause_show_app_shortcut: Command<NoArgs, null>;
  resume_show_app_shortcut: Command<NoArgs, null>;
  track_analytics_event: Command<{ eventName: string; properties?: Record<string, unknown> }, null>;
}

export type CommandName = keyof NativeCommands;

export type CommandResult<K extends CommandName> = NativeCommands[K]["result"];

/** The rest parameters of `invoke`: none for a command without arguments, else its arguments. */
export type CommandArgs<K extends CommandName> = NativeCommands[K]["args"] extends NoArgs
  ? []
  : [args: NativeCommands[K]["args"]];
