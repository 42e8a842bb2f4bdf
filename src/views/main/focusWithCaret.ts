/** Focuses a text area with the caret at its start or after its last character. */
export function focusWithCaret(input: HTMLTextAreaElement | null, caret: "start" | "end"): void {
  if (!input) return;
  input.focus();
  const position = caret === "end" ? input.value.length : 0;
  input.setSelectionRange(position, position);
  if (caret === "start") input.scrollTop = 0;
}
