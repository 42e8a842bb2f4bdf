// A start at login: the autostart entry's command line runs without VELMORA_DB_ENCRYPTION_KEY,
// and still opens the user's database, with the passphrase kept in the login keyring (Secret
// Service) or, where no Secret Service answers, in the per-user file.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { access, mkdir, mkdtemp, readFile, realpath, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { binary, launchVelmora } from "./lib/app.mjs";
import { invoke } from "./lib/page.mjs";
import { loginKeyring, privateBus } from "./lib/session.mjs";
import { databaseFile, query } from "./lib/store.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const exists = (file) => access(file).then(() => true, () => false);

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

// Nothing leaves the machine: the analytics of each start meet a closed loopback proxy (the
// driver's own loopback connection goes around it).
const closedProxy = "http://127.0.0.1:9";
const offline = {
  http_proxy: closedProxy, https_proxy: closedProxy, HTTPS_PROXY: closedProxy, ALL_PROXY: closedProxy,
  no_proxy: "127.0.0.1,localhost", NO_PROXY: "127.0.0.1,localhost",
};

// The session of one user: HOME, a runtime directory, a private bus, and the keyring if asked.
async function session({ withKeyring }) {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  cleanups.push(() => rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }));
  const runtimeDir = path.join(home, "run");
  await mkdir(runtimeDir, { mode: 0o700 });
  const bus = await privateBus(path.join(home, "bus"));
  cleanups.push(() => bus.close());
  if (withKeyring) {
    const keyring = await loginKeyring({ home, runtimeDir, address: bus.address, password: "test password" });
    cleanups.push(() => keyring.close());
  }
  const env = {
    ...offline,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    VELMORA_DB_ENCRYPTION_KEY: undefined,
  };
  return { home, env };
}

// The program of the autostart entry's Exec line (no arguments, quoted only when it must be).
async function autostartProgram(home) {
  const entry = await readFile(path.join(home, ".config/autostart/velmora.desktop"), "utf8");
  const exec = entry.match(/^Exec=(.*)$/m)?.[1];
  assert.ok(exec, entry);
  return exec.startsWith('"') ? exec.slice(1, -1).replace(/\\(.)/g, "$1") : exec;
}

// Starts the program as the desktop does at login: no arguments, the session's environment.
async function startAtLogin(program, { home, env }) {
  const childEnv = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), ...env };
  delete childEnv.VELMORA_DB_ENCRYPTION_KEY;
  const child = spawn(program, [], { env: childEnv, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = once(child, "exit");
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  });
  await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`ended with status ${child.exitCode}: ${stderr}`);
      return (await windowsTitled(child.pid, "Velmora", { visibleOnly: true })).length === 1;
    },
    { what: "the window of the start at login", timeout: 30_000 },
  ).catch((error) => {
    throw new Error(`${error.message}\n${stderr}`);
  });
  child.kill("SIGTERM");
  await exited;
  return stderr;
}

describe("a start at login without VELMORA_DB_ENCRYPTION_KEY", () => {
  for (const withKeyring of [true, false]) {
    const where = withKeyring ? "the login keyring" : "the per-user file without a Secret Service";
    it(`opens the database of the start before, keyed from ${where}`, async () => {
      const user = await session({ withKeyring });
      const passphraseFile = path.join(user.home, ".config/velmora/db-passphrase");

      const first = await launchVelmora({ home: user.home, env: user.env });
      cleanups.push(() => first.close());
      await invoke(first.browser, "update_setting", { key: "theme", value: "dark" });
      await invoke(first.browser, "set_launch_at_login", { enabled: true });
      await first.close();

      const program = await autostartProgram(user.home);
      assert.equal(program, await realpath(binary));
      const stderr = await startAtLogin(program, user);
      assert.doesNotMatch(stderr, /Failed to initialize database/);

      const again = await launchVelmora({ home: user.home, env: user.env });
      cleanups.push(() => again.close());
      assert.equal(await invoke(again.browser, "get_setting", { key: "theme" }), "dark");
      await again.close();

      if (withKeyring) {
        assert.equal(await exists(passphraseFile), false, "the keyring keeps it, not a file");
      } else {
        assert.equal((await stat(passphraseFile)).mode & 0o777, 0o600);
        const key = (await readFile(passphraseFile, "utf8")).trim();
        const rows = await query(databaseFile(user.home), "SELECT value FROM settings WHERE key = 'theme'", { key });
        assert.deepEqual(rows, [["dark"]]);
      }
    });
  }
});
