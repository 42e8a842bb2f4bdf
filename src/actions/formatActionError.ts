/** Turns the rejection of an action command into the text the response pane shows. */
import { hasNonBlank, trimUnicode } from "../text";

export const UNEXPECTED_ERROR = "An unexpected error occurred.";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function nonBlankText(value: unknown): string | undefined {
  return typeof value === "string" && hasNonBlank(value) ? trimUnicode(value) : undefined;
}

/** The message of a JSON error document (`message`, else `error.message`), if the text is one. */
function messageOfJson(text: string): string | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isRecord(parsed)) return undefined;
  return nonBlankText(parsed.message) ?? (isRecord(parsed.error) ? nonBlankText(parsed.error.message) : undefined);
}

export function formatActionError(rejection: unknown): string {
  if (typeof rejection !== "string") return UNEXPECTED_ERROR;
  const trimmed = trimUnicode(rejection);
  if (trimmed === "") return UNEXPECTED_ERROR;
  return messageOfJson(trimmed) ?? trimmed;
}
