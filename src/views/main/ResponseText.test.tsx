import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { RESPONSE_BLOCK_LENGTH, ResponseText, responseBlocks } from "./ResponseText";

describe("responseBlocks", () => {
  it.each([
    ["a text no longer than the length is one block", "one\ntwo", 7, ["one\ntwo"]],
    ["blocks end after the first line break past the length", "abc\ndefgh\nij\nk", 4, ["abc\n", "defgh\n", "ij\nk"]],
    ["a line break at the very end stays in the last block", "abcd\nefgh\n", 4, ["abcd\n", "efgh\n"]],
    ["a text without line breaks past the length is one block", "abcdefgh\nij", 4, ["abcdefgh\n", "ij"]],
    ["empty lines stay where they were", "abcd\n\n\nefgh", 4, ["abcd\n", "\n\nefgh"]],
    ["an empty text is one empty block", "", 4, [""]],
  ])("%s", (_case, text, length, blocks) => {
    expect(responseBlocks(text, length)).toEqual(blocks);
    expect(responseBlocks(text, length).join("")).toBe(text);
  });
});

describe("ResponseText", () => {
  it("shows a short answer as one text", () => {
    const { container } = render(<ResponseText text={"line one\n  line two"} />);
    expect(container.querySelector("p")?.childNodes).toHaveLength(1);
    expect(container.textContent).toBe("line one\n  line two");
  });

  it("shows a long answer whole, in blocks skipped while out of view", () => {
    const line = "a line of the answer, 😀 included\n";
    const text = line.repeat(Math.ceil((3 * RESPONSE_BLOCK_LENGTH) / line.length)) + "the end";
    const { container } = render(<ResponseText text={text} />);
    const blocks = [...container.querySelectorAll<HTMLElement>("p > span")];
    expect(blocks.length).toBeGreaterThan(2);
    expect(blocks.map((block) => block.textContent).join("")).toBe(text);
    expect(container.textContent).toBe(text);
    for (const block of blocks) expect(block.style.contentVisibility).toBe("auto");
  });
});
