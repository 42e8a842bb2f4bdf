import { describe, expect, it } from "vitest";
import { hasNonBlank, trimUnicode } from "./text";

describe("hasNonBlank", () => {
  it.each([
    ["", false],
    [" \t\n\r\v\f", false],
    ["\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085", false],
    ["\ufeff", true], // a byte-order mark is not white space
    ["  x  ", true],
    ["😀", true],
    [`${" ".repeat(100_000)}.`, true],
  ])("%j gives %s, as trimming does", (text, nonBlank) => {
    expect(hasNonBlank(text)).toBe(nonBlank);
    expect(trimUnicode(text) !== "").toBe(nonBlank);
  });
});
