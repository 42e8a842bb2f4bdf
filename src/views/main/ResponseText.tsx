/**
 * The answer in the response pane: line breaks and runs of white space kept, long lines
 * wrapped. A long answer is laid out in blocks of whole lines that the engine skips while they
 * are out of view (`content-visibility: auto`): WebKit lays out all of a text before the frame
 * that shows it, which takes seconds per megabyte, while the pane shows a screenful. A skipped
 * block keeps its text in the page (selection, search and copy still see it) and stands in with
 * a height guessed from its lines until it has been shown once.
 */
import { memo, useMemo } from "react";

/** About this many UTF-16 code units make a block; a block ends after a line break. */
export const RESPONSE_BLOCK_LENGTH = 16_384;

/**
 * The text cut after line breaks into blocks of at least `length` code units (the last may be
 * shorter). A block always ends after a line break, so the blocks show the same lines as the
 * whole text; a text without line breaks past the length stays one block.
 */
export function responseBlocks(text: string, length = RESPONSE_BLOCK_LENGTH): string[] {
  const blocks: string[] = [];
  let start = 0;
  while (text.length - start > length) {
    const lineBreak = text.indexOf("\n", start + length - 1);
    if (lineBreak < 0 || lineBreak === text.length - 1) break;
    blocks.push(text.slice(start, lineBreak + 1));
    start = lineBreak + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}

function lineCount(block: string): number {
  let lines = 1;
  for (let at = block.indexOf("\n"); at >= 0 && at < block.length - 1; at = block.indexOf("\n", at + 1)) lines++;
  return lines;
}

const Block = memo(function Block({ text }: { text: string }) {
  // 1.5em is the page's line height; wrapped lines make the guess short, which only the scroll
  // bar notices before the block is shown.
  const height = `${lineCount(text) * 1.5}em`;
  return (
    <span className="block" style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${height}` }}>
      {text}
    </span>
  );
});

export function ResponseText({ text }: { text: string }) {
  // Cut once per answer: the pane renders again with every keystroke in the input.
  const blocks = useMemo(() => responseBlocks(text), [text]);
  return (
    <p className="text-[13px] break-words whitespace-pre-wrap text-slate-800">
      {blocks.length === 1 ? text : blocks.map((block, index) => <Block key={index} text={block} />)}
    </p>
  );
}
