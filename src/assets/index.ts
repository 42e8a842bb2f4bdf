/**
 * The page's pictures, as the URLs the build gives them (/assets/<name>-<hash>.<ext>).
 * The provider marks live with `ProviderLogo` (components/providerMarks.ts).
 */
import appLogoUrl from "./app_logo.png";
import exampleUrl from "./example.png";

/** The product logo, 717 by 722. */
export const appLogo = appLogoUrl;

/** A sentence selected in an editor with the hint ⌘ + K, 932 by 242 (welcome screen). */
export const exampleImage = exampleUrl;
