// Large texts for the tests and benchmarks of large selections and answers: the same prose for a
// given size and seed every time, lines of 50 to 110 characters in paragraphs, with accented
// letters, a dash and an emoji among plain words, so that every UTF-8 length (1 to 4 bytes) and
// a surrogate pair occur throughout. It ends in a letter: a capture drops white space at the end.
const words = [
  "the", "writing", "assistant", "café", "naïve", "über", "señor", "text", "selected", "quickly",
  "—", "réservé", "Grüße", "😀", "a", "of", "window", "large", "piece", "and", "to", "in", "shown",
];

// Exactly `bytes` bytes of UTF-8: lines drawn from a few hundred made for the seed.
export function prose(bytes, seed = 1) {
  let state = seed >>> 0;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const lines = Array.from({ length: 500 }, () => {
    const width = 50 + Math.floor(next() * 60);
    let line = words[Math.floor(next() * words.length)];
    while (line.length < width) line += ` ${words[Math.floor(next() * words.length)]}`;
    return `${line}${next() < 0.15 ? "\n\n" : "\n"}`;
  });
  const sizes = lines.map((line) => Buffer.byteLength(line));
  const parts = [];
  let size = 0;
  while (size < bytes) {
    const pick = Math.floor(next() * lines.length);
    parts.push(lines[pick]);
    size += sizes[pick];
  }
  // Cut to one byte short at a character's start, then end in a letter.
  const utf8 = Buffer.from(parts.join(""));
  let cut = bytes - 1;
  while ((utf8[cut] & 0xc0) === 0x80) cut--;
  const text = utf8.subarray(0, cut).toString().trimEnd();
  return text + "z".repeat(bytes - Buffer.byteLength(text));
}
