/** What the About section says about the product: its version, change log and addresses. */
import type { TranslationKey } from "../../i18n";

/** The application's version; the same value as the context's and the analytics' `app_version`. */
export const APP_VERSION = "1.0.0";

const WEBSITE_ORIGIN = "https://velmora.app";

/** The product's website, marked as visited from the application. */
export const WEBSITE_URL = `${WEBSITE_ORIGIN}/?utm_source=application`;

/** The page where a newer version is downloaded. */
export const DOWNLOAD_URL = `${WEBSITE_ORIGIN}/download`;

export interface ChangelogEntry {
  version: string;
  items: readonly TranslationKey[];
}

/** Newest first. */
export const changelogEntries: readonly ChangelogEntry[] = [{ version: "1.0.0", items: ["changelogV100Item1"] }];

export const UPDATE_CHECK_FAILED = "Could not check for updates. Please try again.";

export type UpdateDialogState =
  | { kind: "closed" }
  | { kind: "up-to-date"; latestVersion: string }
  | { kind: "update-available"; latestVersion: string }
  | { kind: "error"; message: string };
