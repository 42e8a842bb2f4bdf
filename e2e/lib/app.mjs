// Starts the real build/velmora under WebKitWebDriver with a HOME of its own and gives the test a
// webdriverio session on its window "main", plus what the driver cannot tell: the application's
// process, its exit status and its standard error.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, readFile, readlink, readdir, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";
import { waitFor } from "./wait.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const binary = path.join(root, "build/velmora");
const wrapper = path.join(root, "e2e/bin/velmora-under-test");
const driverBinary = process.env.VELMORA_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

async function driverReady(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/status`);
    return response.ok;
  } catch {
    return false;
  }
}

// The pids of every process below `pid`, read from /proc.
async function descendants(pid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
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

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Launches Velmora. `home` reuses an earlier run's HOME (a start on an existing database); `env`
// adds variables for the application.
export async function launchVelmora({ home, env = {} } = {}) {
  const ownHome = home === undefined;
  home ??= await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  const run = await mkdtemp(path.join(tmpdir(), "velmora-e2e-run-"));
  const statusFile = path.join(run, "exit-status");
  const startFile = path.join(run, "started-at");
  const port = await freePort();

  const driver = spawn(driverBinary, [`--port=${port}`], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      VELMORA_ALLOW_AUTOMATION: "1",
      VELMORA_E2E_BINARY: binary,
      VELMORA_E2E_STATUS_FILE: statusFile,
      VELMORA_E2E_START_FILE: startFile,
      ...env,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  driver.stderr.on("data", (chunk) => (stderr += chunk));
  await waitFor(() => driverReady(port), { what: "WebKitWebDriver to listen", timeout: 10_000 });

  const browser = await remote({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "warn",
    connectionRetryCount: 0,
    capabilities: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } },
  });

  const findPid = async () => {
    for (const pid of await descendants(driver.pid)) {
      const exe = await readlink(`/proc/${pid}/exe`).catch(() => "");
      if (exe === binary) return pid;
    }
    return undefined;
  };
  const pid = await waitFor(findPid, { what: "the velmora process" });

  return {
    browser,
    home,
    pid,
    stderr: () => stderr,
    // When the application process was started, in milliseconds since the epoch.
    async startedAt() {
      return Number((await readFile(startFile, "utf8")).trim()) / 1e6;
    },
    // The exit status once the application has ended, else undefined.
    async exitStatus() {
      const text = await readFile(statusFile, "utf8").catch(() => "");
      return text.trim() === "" ? undefined : Number(text);
    },
    async close() {
      await browser.deleteSession().catch(() => {});
      if (isAlive(pid)) process.kill(pid, "SIGTERM");
      if (driver.exitCode === null) {
        driver.kill("SIGTERM");
        await once(driver, "exit");
      }
      await rm(run, { recursive: true, force: true });
      if (ownHome) await rm(home, { recursive: true, force: true });
    },
  };
}
