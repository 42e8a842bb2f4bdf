/**
 * The pictures of the provider marks. Gemini's and LM Studio's are served files; the other
 * four are small drawings kept inline as SVG data URLs.
 */
import geminiMark from "../assets/providers/logo_gemini.svg";
import lmstudioMark from "../assets/providers/logo_lmstudio.jpeg";

function svgDataUrl(svg: string): string {
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const openaiMark = svgDataUrl(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="12" fill="#0f0f0f"/>' +
    '<g fill="none" stroke="#fff" stroke-width="1.6"><ellipse cx="12" cy="12" rx="7" ry="3"/>' +
    '<ellipse cx="12" cy="12" rx="7" ry="3" transform="rotate(60 12 12)"/>' +
    '<ellipse cx="12" cy="12" rx="7" ry="3" transform="rotate(120 12 12)"/></g></svg>',
);

const claudeMark = svgDataUrl(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24" rx="6" fill="#d97757"/>' +
    '<g stroke="#fff" stroke-width="2.2" stroke-linecap="round"><path d="M12 4.5v15"/><path d="M4.5 12h15"/>' +
    '<path d="M6.7 6.7l10.6 10.6"/><path d="M17.3 6.7L6.7 17.3"/></g></svg>',
);

const grokMark = svgDataUrl(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24" rx="6" fill="#111"/>' +
    '<path d="M7 17L17 7" stroke="#fff" stroke-width="2.4" stroke-linecap="round"/>' +
    '<circle cx="9" cy="9" r="2.2" fill="#fff"/></svg>',
);

const deepseekMark = svgDataUrl(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="12" fill="#4d6bfe"/>' +
    '<path d="M4.5 13c2.5-4 6.5-5 10-3.5 1.6.7 3 .5 4.5-.5-.4 4.6-3.9 8-8.4 8-3 0-5.1-1.5-6.1-4z" fill="#fff"/>' +
    '<circle cx="14.5" cy="12.4" r="1" fill="#4d6bfe"/></svg>',
);

export interface ProviderMark {
  src: string;
  alt: string;
}

/** The mark of a provider id; any id but the five others (including `gemini`) gives Gemini's. */
export function providerMark(providerId: string): ProviderMark {
  switch (providerId) {
    case "openai":
      return { src: openaiMark, alt: "OpenAI" };
    case "grok":
      return { src: grokMark, alt: "Grok" };
    case "deepseek":
      return { src: deepseekMark, alt: "DeepSeek" };
    case "lmstudio":
      return { src: lmstudioMark, alt: "LM Studio" };
    case "claude":
      return { src: claudeMark, alt: "Claude" };
    default:
      return { src: geminiMark, alt: "Gemini" };
  }
}
