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

describe("ResponseText: direction", () => {
  it.each([
    ["a short answer", "שלום עולם\nEnglish line"],
    ["a long answer in blocks", "English line\n".repeat(RESPONSE_BLOCK_LENGTH / 4) + "سطر عربي و ١٢٣"],
  ])("gives %s one direction from its text and each of its lines its own", (_case, text) => {
    const { container } = render(<ResponseText text={text} />);
    const answer = container.querySelector("p")!;
    expect(answer).toHaveAttribute("dir", "auto");
    // The cuts between blocks fall after line breaks, so laying each line out by its own first
    // strong character reads the same wherever the cuts are; no block decides for its lines.
    const boxes = [answer, ...answer.querySelectorAll<HTMLElement>(":scope > span")];
    for (const box of boxes) expect(box.style.unicodeBidi).toBe("plaintext");
    expect(answer.querySelectorAll("[dir]")).toHaveLength(0);
  });
});

describe("ResponseText: copying a selection", () => {
  const line = "a line of the answer, 😀 included\n";
  const long = line.repeat(Math.ceil((3 * RESPONSE_BLOCK_LENGTH) / line.length)) + "the end";
  const blocks = responseBlocks(long);
  const lastBlockStart = long.length - blocks[blocks.length - 1].length;

  type Ends = (answer: HTMLElement, around: { before: Node; after: Node }) => [Node, number, Node, number];

  /** The long answer between two other texts of the page, with the selection `ends` makes. */
  function select(ends: Ends) {
    const { container } = render(
      <div>
        <span>Scribe</span>
        <ResponseText text={long} />
        <span>input chars: 11</span>
      </div>,
    );
    const answer = container.querySelector("p")!;
    const [before, after] = [container.firstElementChild!.firstChild!, container.firstElementChild!.lastChild!];
    getSelection()!.setBaseAndExtent(...ends(answer, { before: before.firstChild!, after: after.firstChild! }));
  }

  /** A copy as the engine starts it: the event at `target`, then what the page put on the clipboard. */
  function copy(target: Node = document.body) {
    const data = new Map<string, string>();
    const event = new Event("copy", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { setData: (type: string, value: string) => data.set(type, value) } });
    target.dispatchEvent(event);
    return { prevented: event.defaultPrevented, text: data.get("text/plain") };
  }

  const blockText = (answer: Element, index: number) => answer.children[(index + blocks.length) % blocks.length].firstChild!;

  it.each<[string, Ends, string]>([
    ["the whole answer", (answer) => [answer, 0, answer, answer.childNodes.length], long],
    [
      "from inside the first block to inside the last",
      (answer) => [blockText(answer, 0), 2, blockText(answer, -1), 5],
      long.slice(2, lastBlockStart + 5),
    ],
    [
      "backwards, from the last character to inside the second block",
      (answer) => [blockText(answer, -1), blocks[blocks.length - 1].length, blockText(answer, 1), 7],
      long.slice(blocks[0].length + 7),
    ],
    ["with the page around it", (_answer, { before, after }) => [before, 0, after, 5], "Scribe" + long + "input"],
  ])("puts exactly the text shown on the clipboard: %s", (_case, ends, expected) => {
    expect(blocks.length).toBeGreaterThan(2);
    select(ends);
    expect(copy()).toEqual({ prevented: true, text: expected });
  });

  it.each<[string, Ends]>([
    ["a selection outside the answer", (_answer, { before }) => [before, 0, before, 3]],
    ["a collapsed selection in the answer", (answer) => [blockText(answer, 0), 3, blockText(answer, 0), 3]],
  ])("leaves %s to the engine's own copy", (_case, ends) => {
    select(ends);
    expect(copy()).toEqual({ prevented: false, text: undefined });
  });

  it("leaves a copy in a text field to the field", () => {
    select((answer) => [answer, 0, answer, answer.childNodes.length]);
    const field = document.body.appendChild(document.createElement("textarea"));
    field.focus();
    expect(copy(field)).toEqual({ prevented: false, text: undefined });
    field.remove();
  });
});
