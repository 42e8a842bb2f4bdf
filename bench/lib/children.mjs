// The long-lived helper programs of the capture benchmarks: started until they say "ready",
// their output kept as lines, and the key presser asked for one press at a time.
import { spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { createInterface } from "node:readline";
import { waitFor } from "../../e2e/lib/wait.mjs";

// A child that prints "ready" when it is set up, with the lines it prints after that.
export async function startLineChild(binary, args, stdin) {
  const child = spawn(binary, args, { stdio: [stdin, "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  await waitFor(() => lines.includes("ready"), { what: path.basename(binary) });
  return { child, lines };
}

export async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await once(child, "exit");
}

// Presses a combination such as "super+k"; gives the time the key went down (ms since the epoch).
export async function press(presser, combination) {
  const answers = presser.lines.length;
  presser.child.stdin.write(`${combination}\n`);
  const line = await waitFor(() => presser.lines[answers], { what: `the press of ${combination}`, interval: 1 });
  const [word, time] = line.split(" ");
  if (word !== "pressed") throw new Error(`the presser answered: ${line}`);
  return Number(time);
}
