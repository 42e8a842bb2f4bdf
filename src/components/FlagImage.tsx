/**
 * The 3:2 flag of a two-letter country code, for the language menu. The pictures come from
 * an outside picture server; without a network the country code stands in their place, so
 * the menu stays readable and usable.
 */
import { useState } from "react";

const FLAG_SERVER = "https://flagcdn.com";

/** The address of a flag picture about twice the shown width, for sharp high-density displays. */
export function flagImageUrl(countryCode: string, size: number): string {
  const width = size <= 20 ? 40 : 80;
  return `${FLAG_SERVER}/w${width}/${encodeURIComponent(countryCode.toLowerCase())}.png`;
}

export interface FlagImageProps {
  countryCode: string;
  size?: number;
}

export function FlagImage({ countryCode, size = 20 }: FlagImageProps) {
  // Remembered per code, so the closed menu button tries again when the language changes.
  const [failedCode, setFailedCode] = useState<string | null>(null);
  const width = size;
  const height = Math.round((size * 2) / 3);
  if (failedCode === countryCode) {
    return (
      <span
        role="img"
        aria-label={countryCode}
        className="inline-flex shrink-0 items-center justify-center rounded-sm bg-slate-100 text-[9px] font-semibold leading-none text-slate-500"
        style={{ width, height }}
      >
        {countryCode}
      </span>
    );
  }
  return (
    <img
      src={flagImageUrl(countryCode, size)}
      alt={countryCode}
      width={width}
      height={height}
      draggable={false}
      onError={() => setFailedCode(countryCode)}
      className="shrink-0 rounded-sm object-cover"
      style={{ width, height }}
    />
  );
}
