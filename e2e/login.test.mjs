// Starts without VELMORA_DB_ENCRYPTION_KEY, as at login: the database opens with the passphrase
// that keys it, kept in the login keyring (Secret Service) or, where no Secret Service takes it, in
// the per-user file; one with no passphrase of its own yet gets a new one; one whose passphrase
// cannot be reached is refused with the reason.
import assert from "node:assert/strict";
import { access, mkdir, mkdtemp, readFile, realpath, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { binary, launchVelmora, spawnVelmora } from "./lib/app.mjs";
import { invoke } from "./lib/page.mjs";
import { failingSecretService, keyringPassword, lockKeyring, loginKeyring, privateBus, storeKeyringPassword } from "./lib/session.mjs";
import { databaseFile, isPlaintext, query } from "./lib/store.mjs";
import { waitFor } from "./lib/wait.mjs";
import { windowsTitled } from "./lib/x11.mjs";

const exists = (file) => access(file).then(() => true, () => false);

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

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
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    VELMORA_DB_ENCRYPTION_KEY: undefined,
  };
  const passphraseFile = path.join(home, ".config/velmora/db-passphrase");
  // The passphrase the application made for this user, where it keeps it.
  const storeKey = async () =>
    withKeyring
      ? keyringPassword(bus.address, { name: "database-passphrase" })
      : (await readFile(passphraseFile, "utf8")).trim();
  return { home, env, passphraseFile, storeKey };
}

// The first start in a fresh HOME makes the user's passphrase and the database keyed with it.
// Nothing can be written into that database before the start has made its passphrase, so this
// start's analytics meet the closed loopback proxy; the later starts then find the loopback
// analytics address in the database. It is ended once setup has seeded the last setting.
async function firstStart({ home, env, storeKey }) {
  const start = await spawnVelmora({ home, env });
  cleanups.push(start.close);
  await waitFor(
    async () => {
      const key = await storeKey().catch(() => undefined);
      if (!key) return false;
      const rows = await query(databaseFile(home), "SELECT count(*) FROM settings WHERE key = 'shortcuts'", { key }).catch(
        () => [[0]],
      );
      return rows[0][0] === 1;
    },
    { what: "the first start to make its passphrase and database", timeout: 30_000 },
  ).catch((error) => {
    throw new Error(`${error.message}\n${start.stderr()}`);
  });
  await start.close();
}

// Starts the program as the desktop does; gives its standard error once it has stopped with 101.
async function refusedStart(home, env) {
  const start = await spawnVelmora({ home, env });
  cleanups.push(start.close);
  assert.equal(await start.exited, 101, start.stderr());
  return start.stderr();
}

// The program of the autostart entry's Exec line (no arguments, quoted only when it must be).
async function autostartProgram(home) {
  const entry = await readFile(path.join(home, ".config/autostart/velmora.desktop"), "utf8");
  const exec = entry.match(/^Exec=(.*)$/m)?.[1];
  assert.ok(exec, entry);
  return exec.startsWith('"') ? exec.slice(1, -1).replace(/\\(.)/g, "$1") : exec;
}

// Starts the program as the desktop does at login: no arguments, the session's environment.
async function startAtLogin(program, { home, env, storeKey }) {
  const start = await spawnVelmora({ home, program, env, storeKey: await storeKey() });
  cleanups.push(start.close);
  let status;
  start.exited.then((value) => (status = value));
  await waitFor(
    async () => {
      if (status !== undefined) throw new Error(`ended with status ${status}: ${start.stderr()}`);
      return (await windowsTitled(start.pid, "Velmora", { visibleOnly: true })).length === 1;
    },
    { what: "the window of the start at login", timeout: 30_000 },
  ).catch((error) => {
    throw new Error(`${error.message}\n${start.stderr()}`);
  });
  await waitFor(() => start.analytics.events().some((event) => event.event === "app_opened"), {
    what: "app_opened of the start at login at the loopback recorder",
  });
  await start.close();
  return start.stderr();
}

describe("a start at login without VELMORA_DB_ENCRYPTION_KEY", () => {
  for (const withKeyring of [true, false]) {
    const where = withKeyring ? "the login keyring" : "the per-user file without a Secret Service";
    it(`opens the database of the start before, keyed from ${where}`, async () => {
      const user = await session({ withKeyring });
      const { passphraseFile } = user;

      await firstStart(user);
      const first = await launchVelmora({ home: user.home, env: user.env, storeKey: await user.storeKey() });
      cleanups.push(() => first.close());
      await waitFor(() => first.analytics.events().some((event) => event.event === "app_opened"), {
        what: "app_opened at the loopback recorder",
      });
      await invoke(first.browser, "update_setting", { key: "theme", value: "dark" });
      await invoke(first.browser, "set_launch_at_login", { enabled: true });
      await first.close();

      const program = await autostartProgram(user.home);
      assert.equal(program, await realpath(binary));
      const stderr = await startAtLogin(program, user);
      assert.doesNotMatch(stderr, /Failed to initialize database/);

      const again = await launchVelmora({ home: user.home, env: user.env, storeKey: await user.storeKey() });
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

describe("a start without VELMORA_DB_ENCRYPTION_KEY that cannot reach the passphrase", () => {
  it("stops with status 101 and says where the passphrase is kept; it makes none", async () => {
    const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
    cleanups.push(() => rm(home, { recursive: true, force: true }));
    // The database of a desktop session, keyed with the passphrase its login keyring holds.
    await mkdir(path.dirname(databaseFile(home)));
    await query(databaseFile(home), "CREATE TABLE settings (key VARCHAR, value VARCHAR);", { key: "kept in the keyring" });
    const before = await readFile(databaseFile(home));
    const passphraseFile = path.join(home, ".config/velmora/db-passphrase");

    // As over SSH: no session bus, so neither a Secret Service nor anyone to hand over to.
    const env = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, "no-bus")}`, VELMORA_DB_ENCRYPTION_KEY: undefined };
    const stderr = await refusedStart(home, env);

    assert.match(
      stderr,
      new RegExp(
        "^Failed to initialize database: The passphrase of the database " +
          `${databaseFile(home)} could not be reached: it is kept in the Secret Service \\(the login keyring\\), ` +
          "which gave none \\(no session bus: [^\\n]*\\), or in " +
          `${passphraseFile}, which does not exist\\.$`,
        "m",
      ),
    );
    assert.doesNotMatch(stderr, /Check VELMORA_DB_ENCRYPTION_KEY/);
    assert.equal(await exists(passphraseFile), false, "no new passphrase was made");
    assert.ok(before.equals(await readFile(databaseFile(home))), "the database is as it was");
  });
});

// The attributes the application keeps its passphrase under in the keyring.
const keyringItem = { "xdg:schema": "app.velmora.desktop.Secret", name: "database-passphrase" };

// Starts the program as the desktop does; gives its standard error once its window shows and
// the database, keyed with `keyOf()` (the passphrase kept for the user unless told otherwise), is
// seeded (the window shows before setup has opened the database).
async function startsAndShows(user, { storeKey, keyOf = user.storeKey } = {}) {
  const start = await spawnVelmora({ home: user.home, env: user.env, storeKey });
  cleanups.push(start.close);
  let status;
  start.exited.then((value) => (status = value));
  await waitFor(
    async () => {
      if (status !== undefined) throw new Error(`ended with status ${status}`);
      return (await windowsTitled(start.pid, "Velmora", { visibleOnly: true })).length === 1;
    },
    { what: "the window", timeout: 30_000 },
  ).catch((error) => {
    throw new Error(`${error.message}\n${start.stderr()}`);
  });
  await waitFor(
    async () => {
      if (status !== undefined) throw new Error(`ended with status ${status}`);
      const key = await keyOf().catch(() => undefined);
      if (!key) return false;
      const rows = await query(databaseFile(user.home), "SELECT count(*) FROM settings WHERE key = 'shortcuts'", { key }).catch(
        () => [[0]],
      );
      return rows[0][0] === 1;
    },
    { what: "the database to be keyed and seeded" },
  ).catch((error) => {
    throw new Error(`${error.message}\n${start.stderr()}`);
  });
  await start.close();
  return start.stderr();
}

describe("a start without VELMORA_DB_ENCRYPTION_KEY on a database that has no passphrase yet", () => {
  // A file made with encryption off, or left empty: nothing is kept for it, and none is needed.
  const cases = [
    { name: "a plaintext database, the login keyring there", plaintext: true, withKeyring: true },
    { name: "a plaintext database, no Secret Service", plaintext: true, withKeyring: false },
    { name: "an empty file, no Secret Service", plaintext: false, withKeyring: false },
  ];
  for (const { name, plaintext, withKeyring } of cases) {
    it(`keys it with a new passphrase it keeps: ${name}`, async () => {
      const user = await session({ withKeyring });
      await mkdir(path.dirname(databaseFile(user.home)));
      if (plaintext) {
        await query(databaseFile(user.home), [
          "CREATE TABLE settings (key VARCHAR, value VARCHAR);",
          "INSERT INTO settings (key, value) VALUES ('theme', 'dark');",
        ]);
      } else {
        await writeFile(databaseFile(user.home), "");
      }

      const stderr = await startsAndShows(user);
      assert.doesNotMatch(stderr, /Failed to initialize database/);

      const key = await user.storeKey();
      assert.match(key, /^[0-9a-f]{64}$/);
      assert.equal(await isPlaintext(databaseFile(user.home)), false);
      const rows = await query(databaseFile(user.home), "SELECT value FROM settings WHERE key = 'theme'", { key });
      assert.deepEqual(rows, [[plaintext ? "dark" : "auto"]]);
      assert.equal(await exists(user.passphraseFile), !withKeyring);
    });
  }
});

describe("two kept passphrases", () => {
  // The keyring holds one (an earlier install's, or one it took only after a start gave up on
  // it), the file another: the database opens with the one that keyed it, and neither changes.
  const cases = [
    { name: "the database keyed with the file's", keyedWith: "file" },
    { name: "the database keyed with the keyring's", keyedWith: "keyring" },
  ];
  for (const { name, keyedWith } of cases) {
    it(`open the database with the one that fits and keep both: ${name}`, async () => {
      const user = await session({ withKeyring: true });
      const address = user.env.DBUS_SESSION_BUS_ADDRESS;
      const kept = { file: "the file's passphrase", keyring: "the keyring's passphrase" };
      await storeKeyringPassword(address, keyringItem, kept.keyring);
      await mkdir(path.dirname(user.passphraseFile), { recursive: true });
      await writeFile(user.passphraseFile, `${kept.file}\n`, { mode: 0o600 });
      await mkdir(path.dirname(databaseFile(user.home)));
      await query(databaseFile(user.home), "CREATE TABLE settings (key VARCHAR, value VARCHAR);", { key: kept[keyedWith] });

      const key = kept[keyedWith];
      const stderr = await startsAndShows(user, { storeKey: key, keyOf: async () => key });
      const doesNotFit = keyedWith === "file" ? "the Secret Service (the login keyring)" : user.passphraseFile;
      assert.ok(stderr.includes(`The database passphrase in ${doesNotFit} does not open the database ${databaseFile(user.home)}`), stderr);

      assert.equal(await keyringPassword(address, { name: "database-passphrase" }), kept.keyring);
      assert.equal(await readFile(user.passphraseFile, "utf8"), `${kept.file}\n`);
    });
  }
});

describe("a Secret Service that cannot give the passphrase", () => {
  it("says a locked keyring is locked and that unlocking it lets Velmora start", async () => {
    const user = await session({ withKeyring: true });
    const address = user.env.DBUS_SESSION_BUS_ADDRESS;
    await storeKeyringPassword(address, keyringItem, "kept in the keyring");
    await mkdir(path.dirname(databaseFile(user.home)));
    await query(databaseFile(user.home), "CREATE TABLE settings (key VARCHAR, value VARCHAR);", { key: "kept in the keyring" });
    await lockKeyring(address);

    const stderr = await refusedStart(user.home, user.env);
    assert.match(
      stderr,
      new RegExp(
        "^Failed to initialize database: The passphrase of the database " +
          `${databaseFile(user.home)} could not be reached: the login keyring that keeps it is locked\\. ` +
          "Unlocking it \\(logging in again\\) lets Velmora start\\.$",
        "m",
      ),
    );
    assert.doesNotMatch(stderr, /holds none/);
    assert.equal(await exists(user.passphraseFile), false, "no new passphrase was made");
  });

  it("that answers every call with an error leaves a first start to the file", async () => {
    const user = await session({ withKeyring: false });
    const service = await failingSecretService(user.env.DBUS_SESSION_BUS_ADDRESS);
    cleanups.push(() => service.close());

    const stderr = await startsAndShows(user);
    assert.match(stderr, /The Secret Service did not answer \([^)]*\); the new database passphrase is kept in /);
    assert.match(await user.storeKey(), /^[0-9a-f]{64}$/);
  });
});
