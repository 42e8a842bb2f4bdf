/** The outcome of an Update: red when it reports a failure, green otherwise; nothing when empty. */
export function isFailureStatus(text: string): boolean {
  return text.includes("Failed");
}

export interface StatusTextProps {
  text: string;
  /** Drawn as a box of its own instead of inline text. */
  boxed?: boolean;
}

export function StatusText({ text, boxed = false }: StatusTextProps) {
  if (text === "") return null;
  const failed = isFailureStatus(text);
  const colour = failed ? "text-red-600 dark:text-red-400" : "text-green-600 dark:text-green-400";
  const box = boxed
    ? `rounded-lg border px-3 py-2 ${failed ? "border-red-200 bg-red-50 dark:border-red-900 dark:bg-red-950" : "border-green-200 bg-green-50 dark:border-green-900 dark:bg-green-950"}`
    : "";
  return (
    <p role="status" data-status={failed ? "failure" : "success"} className={`text-[13px] ${colour} ${box}`}>
      {text}
    </p>
  );
}
