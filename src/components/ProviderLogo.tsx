/** A provider's mark; any id outside the five others shows Gemini's. The caller sets the size. */
import type { ImgHTMLAttributes } from "react";
import { providerLogos } from "../assets";
import { normalizeProviderId, providerDisplayNames } from "../stores/providers";

export interface ProviderLogoProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, "src" | "alt"> {
  providerId: string;
}

export function ProviderLogo({ providerId, ...image }: ProviderLogoProps) {
  const id = normalizeProviderId(providerId);
  return <img {...image} src={providerLogos[id]} alt={providerDisplayNames[id]} draggable={false} />;
}
