/** A provider's mark as a picture; the caller gives its size and classes. */
import type { ImgHTMLAttributes } from "react";
import { providerMark } from "./providerMarks";

export interface ProviderLogoProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, "src" | "alt" | "draggable"> {
  providerId: string;
}

export function ProviderLogo({ providerId, ...imageProps }: ProviderLogoProps) {
  const { src, alt } = providerMark(providerId);
  return <img {...imageProps} src={src} alt={alt} draggable={false} />;
}
