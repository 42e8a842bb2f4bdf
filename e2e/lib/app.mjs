// Starts the real build/velmora under WebKitWebDriver with a HOME of its own and gives the test a
// webdriverio session on its window "main", plus what the driver cannot tell: the application's
// process, its exit status and its standard error.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, readFile, readlink, realpath, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { setTimeout as delay } from "node:timers/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";
import { closedProxyEnv, seedAnalyticUrl, startAnalyticsRecorder } from "./analytics.mjs";
import { freePort } from "./net.mjs";
import { awaitEnd, descendants, isAlive } from "./proc.mjs";
import { waitFor } from "./wait.mjs";

export { isAlive };

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const binary = path.join(root, "build/velmora");
const wrapper = path.join(root, "e2e/bin/velmora-under-test");
const driverBinary = process.env.VELMORA_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";

// WebKitWebDriver's own answer to a status request: another server that took the port first
// (the kernel gives a port that was free a moment ago to whoever asks next) answers otherwise.
async function driverReady(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/status`);
    return response.ok && (await response.json())?.value?.ready === true;
  } catch {
    return false;
  }
}

// Starts WebKitWebDriver on a free loopback port. A driver that finds its port taken ends at
// once; it is started again on another.
async function startDriver(env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn(driverBinary, [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    const exited = once(driver, "exit");
    let stderr = "";
    driver.stderr.on("data", (chunk) => (stderr += chunk));
    let ended = false;
    exited.then(() => (ended = true));
    await waitFor(async () => ended || (await driverReady(port)), {
      what: "WebKitWebDriver to listen",
      timeout: 10_000,
    }).catch(async (error) => {
      driver.kill("SIGTERM");
      await exited;
      throw new Error(`${error.message}\n${stderr}`);
    });
    if (!ended) return { driver, port, exited, stderr: () => stderr };
    if (attempt === 3) throw new Error(`WebKitWebDriver ended at its start, three times:\n${stderr}`);
  }
}

// Starts the program directly, as a desktop or a terminal does (no driver, no automation), with a
// HOME of its own: its analytics go to a loopback recorder and its proxy variables name a closed
// loopback port, as under launchVelmora. `storeKey` keys the seeding when the start takes its
// passphrase from elsewhere than VELMORA_DB_ENCRYPTION_KEY (the keyring, the per-user file).
// `exited` settles with the exit status (a signal's name when it was killed).
export async function spawnVelmora({ home, env = {}, program = binary, storeKey } = {}) {
  const analytics = await startAnalyticsRecorder();
  const childEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    ...(await closedProxyEnv()),
    ...env,
  };
  for (const [name, value] of Object.entries(childEnv)) if (value === undefined) delete childEnv[name];
  const seedEnv = storeKey === undefined ? childEnv : { ...childEnv, VELMORA_DB_ENCRYPTION_KEY: storeKey };
  await seedAnalyticUrl(home, seedEnv, analytics.url);
  const child = spawn(program, [], { env: childEnv, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = once(child, "exit").then(([code, signal]) => code ?? signal);
  let closing;
  return {
    pid: child.pid,
    analytics,
    exited,
    stderr: () => stderr,
    // Ends the program if it still runs and waits for it and its children; a second call does
    // nothing more (the pid may be another process's by then).
    close() {
      closing ??= (async () => {
        const tree = [child.pid, ...(await descendants(child.pid).catch(() => []))];
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
        await exited;
        await awaitEnd(tree);
        await analytics.close();
      })();
      return closing;
    },
  };
}

// Launches Velmora. `home` reuses an earlier run's HOME (a start on an existing database); `env`
// adds variables for the application; `executable` starts another program in its place (the
// benchmarks' floor window); `storeKey` as for spawnVelmora; `requestTimeout` (ms) is how long
// one WebDriver request may take, for scripts that run longer than the client's default allows. Its analytics go to a loopback recorder (`analytics`) and its proxy
// variables name a closed loopback port: nothing it sends leaves the machine.
export async function launchVelmora({ home, env = {}, executable = binary, storeKey, requestTimeout } = {}) {
  const ownHome = home === undefined;
  home ??= await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  const run = await mkdtemp(path.join(tmpdir(), "velmora-e2e-run-"));
  const statusFile = path.join(run, "exit-status");
  const startFile = path.join(run, "started-at");
  const readStatus = async () => (await readFile(statusFile, "utf8").catch(() => "")).trim();
  const analytics = await startAnalyticsRecorder();
  // Removes what this launch made, once its processes are gone.
  const cleanUp = async () => {
    await analytics.close();
    const removal = { recursive: true, force: true, maxRetries: 5, retryDelay: 100 };
    await rm(run, removal);
    if (ownHome) await rm(home, removal);
  };
  const appEnv = {
    // These builds carry no fallback passphrase; each run keys its database with this one.
    VELMORA_DB_ENCRYPTION_KEY: "end-to-end passphrase",
    ...(await closedProxyEnv()),
    ...env,
  };
  const seedEnv = { ...process.env, ...appEnv };
  if (storeKey !== undefined) seedEnv.VELMORA_DB_ENCRYPTION_KEY = storeKey;
  await seedAnalyticUrl(home, seedEnv, analytics.url);

  const { driver, port, exited: driverExited, stderr } = await startDriver({
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    VELMORA_ALLOW_AUTOMATION: "1",
    VELMORA_E2E_BINARY: executable,
    VELMORA_E2E_STATUS_FILE: statusFile,
    VELMORA_E2E_START_FILE: startFile,
    ...appEnv,
  }).catch(async (error) => {
    await cleanUp();
    throw error;
  });
  // Ends `stopped` and the driver, waits for every process of `tree` (the web and network
  // processes write below HOME until they end) and cleans up; gives the application's exit
  // status as the wrapper wrote it ("" when there is none).
  const finish = async (stopped, tree) => {
    for (const pid of stopped) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {} // already ended
    }
    if (driver.exitCode === null && driver.signalCode === null) driver.kill("SIGTERM");
    await driverExited;
    await awaitEnd(tree);
    const status = await readStatus();
    await cleanUp();
    return status;
  };

  // The driver never answers the session request of an application that ended before it opened
  // its inspector, and says only "unknown error" of one that ended soon after: the session is
  // raced against the wrapper's status file, and a failure says what the application printed.
  const session = remote({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "silent",
    connectionRetryCount: 0,
    ...(requestTimeout ? { connectionRetryTimeout: requestTimeout } : {}),
    capabilities: {
      // Classic WebDriver: the WebKitGTK driver's BiDi support is partial.
      "wdio:enforceWebDriverClassic": true,
      "webkitgtk:browserOptions": { binary: wrapper, args: [] },
    },
  });
  let sessionSettled = false;
  const applicationEnded = waitFor(async () => sessionSettled || (await readStatus()), {
    what: "the session or the application's end",
    timeout: 300_000,
    interval: 100,
  });
  const browser = await Promise.race([
    session,
    applicationEnded.then((status) => {
      if (status === true) return session;
      throw new Error(`the application ended with status ${status} before its session began`);
    }),
  ])
    .catch(async (error) => {
      session.catch(() => {}); // settles once the driver is gone
      const tree = await descendants(driver.pid).catch(() => []);
      const status = (await finish(tree, tree)) || "none yet";
      throw new Error(`${error.message}\nexit status: ${status}; the driver and the application said:\n${stderr()}`);
    })
    .finally(() => (sessionSettled = true));

  const program = await realpath(executable).catch(() => executable);
  const findPid = async () => {
    for (const pid of await descendants(driver.pid)) {
      const exe = await readlink(`/proc/${pid}/exe`).catch(() => "");
      if (exe === program) return pid;
    }
    return undefined;
  };
  const pid = await waitFor(findPid, { what: "the velmora process" });
  let closing;

  return {
    browser,
    home,
    pid,
    analytics,
    stderr,
    // When the application process was started, in milliseconds since the epoch.
    async startedAt() {
      return Number((await readFile(startFile, "utf8")).trim()) / 1e6;
    },
    // The exit status once the application has ended, else undefined.
    async exitStatus() {
      const text = await readStatus();
      return text === "" ? undefined : Number(text);
    },
    // Ends the session, the application and the driver; a second call does nothing more.
    async close() {
      closing ??= (async () => {
        const tree = [pid, ...(await descendants(pid).catch(() => []))];
        // A session whose last click never finished (it hid the window) may leave this request
        // waiting as well; the application is ended below all the same.
        await Promise.race([browser.deleteSession().catch(() => {}), delay(5_000, undefined, { ref: false })]);
        await finish([pid], tree);
      })();
      return closing;
    },
  };
}
