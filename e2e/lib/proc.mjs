// Processes as /proc shows them: the tree below a process, whether one has ended, and its
// proportional memory.
import { readFile, readdir } from "node:fs/promises";
import { waitFor } from "./wait.mjs";

// The pids of every process below `pid`.
export async function descendants(pid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    if (!stat) continue; // the process ended while we looked
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Proportional set size in kB (0 when the process is gone).
export async function pssKb(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
  const match = rollup.match(/^Pss:\s+(\d+) kB/m);
  return match ? Number(match[1]) : 0;
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// True once the process is gone or only a zombie waiting for its parent.
export async function hasEnded(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  return stat === "" || stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
}

// Waits until every process of `pids` has ended; those still running after `timeout` ms are
// killed. An application's web and network processes write below its HOME until they end.
export async function awaitEnd(pids, { timeout = 10_000 } = {}) {
  const allEnded = async () => (await Promise.all(pids.map(hasEnded))).every(Boolean);
  if (await waitFor(allEnded, { what: "the processes to end", timeout }).catch(() => false)) return;
  for (const pid of pids) {
    if (await hasEnded(pid)) continue;
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
}
