/**
 * Page tests of the settings and onboarding views: a native side that keeps its settings in
 * a table (so a write is read back, as the real store does), answers the quiet commands the
 * views send along the way, and renders a view inside the language provider.
 */
import type { ReactElement } from "react";
import { act, render, type RenderResult } from "@testing-library/react";
import { I18nProvider } from "../i18n";
import { installFakeNative, settle, type FakeNative } from "./fakeNative";

export interface NativeWithSettings extends FakeNative {
  /** The stored settings; a key without a row is absent. */
  readonly settings: Map<string, string>;
  /** Makes every write of `key` fail with `message` (or succeed again with null). */
  failWrites(key: string, message: string | null): void;
  /** The values written to `key`, in order. */
  writesOf(key: string): string[];
}

export function installNativeWithSettings(initial: Record<string, string> = {}): NativeWithSettings {
  const native = installFakeNative();
  const settings = new Map(Object.entries(initial));
  const failures = new Map<string, string>();
  native
    .on("get_setting", (args) => settings.get(String(args.key)) ?? null)
    .on("update_setting", (args) => {
      const key = String(args.key);
      const failure = failures.get(key);
      if (failure !== undefined) throw failure;
      settings.set(key, String(args.value));
      return null;
    })
    .on("track_analytics_event", () => null)
    .on("pause_show_app_shortcut", () => null)
    .on("resume_show_app_shortcut", () => null)
    .on("set_window_mode", () => null);
  return Object.assign(native, {
    settings,
    failWrites(key: string, message: string | null) {
      if (message === null) failures.delete(key);
      else failures.set(key, message);
    },
    writesOf(key: string) {
      return native
        .argsOf("update_setting")
        .filter((args) => args.key === key)
        .map((args) => String(args.value));
    },
  });
}

/**
 * Lets every pending answer arrive and React draw what follows from it. Inside `act`, so the
 * drawing is done when it returns rather than left to the scheduler's next turn.
 */
export async function flush(): Promise<void> {
  await act(async () => {
    await settle();
  });
}

/** Renders `ui` inside the language provider and lets the first reads answer. */
export async function renderInI18n(ui: ReactElement): Promise<RenderResult> {
  const result = render(<I18nProvider>{ui}</I18nProvider>);
  await flush();
  return result;
}
