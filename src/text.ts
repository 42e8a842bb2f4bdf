/** Text rules shared across the page. */

// White space in the sense of the Unicode White_Space property (JavaScript's \s adds U+FEFF,
// which is not White_Space, and lacks nothing else).
const WHITE_SPACE_CHARACTERS = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const WHITE_SPACE = `[${WHITE_SPACE_CHARACTERS}]`;
const EDGES = new RegExp(`^${WHITE_SPACE}+|${WHITE_SPACE}+$`, "g");
const RUNS = new RegExp(`${WHITE_SPACE}+`, "g");
const NON_BLANK = new RegExp(`[^${WHITE_SPACE_CHARACTERS}]`);

/** Removes white space at both ends and nothing inside. */
export function trimUnicode(text: string): string {
  return text.replace(EDGES, "");
}

/** Replaces every run of white space by one blank and trims. */
export function collapseWhiteSpace(text: string): string {
  return trimUnicode(text.replace(RUNS, " "));
}

/** True when the text holds at least one character that is not white space. */
export function hasNonBlank(text: string): boolean {
  // Stops at the first such character: the screen asks this of megabytes on every render.
  return NON_BLANK.test(text);
}

/** Lower-cases ASCII letters only; case-insensitive comparisons of stored values fold nothing else. */
export function asciiLowerCase(text: string): string {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

/**
 * The first `max` UTF-16 code units. A cut through a surrogate pair drops the pair's first half,
 * so the cut never ends in a lone surrogate (which would reach JSON as an unpaired escape).
 */
export function cutCodeUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}
