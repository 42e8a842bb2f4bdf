import { asciiLowerCase, trimUnicode } from "./text";

/** A stored switch is on unless its text, trimmed and lower-cased, is "false"; no row reads as on. */
export function isSwitchOn(text: string | null): boolean {
  return asciiLowerCase(trimUnicode(text ?? "")) !== "false";
}
