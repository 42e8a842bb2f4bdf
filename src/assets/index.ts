/** The page's pictures, as the URLs the build gives them (/assets/<name>-<hash>.<ext>). */
import appLogoUrl from "./app_logo.png";
import exampleUrl from "./example.png";
import claudeLogoUrl from "./logo_claude.svg";
import deepseekLogoUrl from "./logo_deepseek.svg";
import geminiLogoUrl from "./logo_gemini.svg";
import grokLogoUrl from "./logo_grok.svg";
import lmstudioLogoUrl from "./logo_lmstudio.jpeg";
import openaiLogoUrl from "./logo_openai.svg";
import type { ProviderId } from "../stores/providers";

/** The product logo, 717 by 722. */
export const appLogo = appLogoUrl;

/** A sentence selected in an editor with the hint ⌘ + K, 932 by 242 (welcome screen). */
export const exampleImage = exampleUrl;

export const providerLogos: Readonly<Record<ProviderId, string>> = {
  gemini: geminiLogoUrl,
  openai: openaiLogoUrl,
  grok: grokLogoUrl,
  deepseek: deepseekLogoUrl,
  lmstudio: lmstudioLogoUrl,
  claude: claudeLogoUrl,
};
