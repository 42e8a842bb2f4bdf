// The encrypted file as the user's data lives in it: a plaintext database from an earlier setup
// is converted at start with its rows kept, the file then opens in any SQLCipher 4 with the
// passphrase (and only with it), and a wrong passphrase stops start-up with status 101.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, it } from "node:test";
import { closedProxyEnv, seedAnalyticUrl, startAnalyticsRecorder } from "./lib/analytics.mjs";
import { binary } from "./lib/app.mjs";
import { invoke } from "./lib/page.mjs";
import { databaseFile, isPlaintext, query } from "./lib/store.mjs";
import { appEnv, launchRoad, passphrase } from "./lib/velmora.mjs";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function freshHome() {
  const home = await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  cleanups.push(() => rm(home, { recursive: true, force: true }));
  await mkdir(path.join(home, ".velmora"));
  return home;
}

// Runs the executable without automation, as the desktop starts it, until it ends by itself.
async function runToEnd(home, env) {
  const analytics = await startAnalyticsRecorder();
  cleanups.push(() => analytics.close());
  env = { ...(await closedProxyEnv()), ...env };
  await seedAnalyticUrl(home, env, analytics.url);
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const timer = setTimeout(() => child.kill("SIGKILL"), 20_000);
  const [status, signal] = await once(child, "exit");
  clearTimeout(timer);
  return { status, signal, stderr };
}

describe("the encrypted database file", () => {
  it("converts a plaintext database at start, keeping its history and settings", async () => {
    const home = await freshHome();
    const file = databaseFile(home);
    await query(file, [
      "CREATE TABLE logs (id INTEGER PRIMARY KEY, created_at TEXT DEFAULT (datetime('now')), " +
        "ai_provider TEXT, model TEXT, request TEXT, response TEXT, tokens INTEGER, time TEXT, " +
        "deleted_at TEXT, accion TEXT);",
      "CREATE TABLE settings (key VARCHAR, value VARCHAR);",
      "INSERT INTO logs (created_at, ai_provider, model, request, response, tokens, time, accion) " +
        "VALUES ('2026-01-02 03:04:05', 'Claude', 'claude-x', 'helo', 'hello', 7, '2s', 'fix_spelling');",
      "INSERT INTO settings (key, value) VALUES ('theme', 'dark');",
    ]);
    assert.ok(await isPlaintext(file));

    const app = await launchRoad({ home });
    cleanups.push(() => app.close());

    const logs = await invoke(app.browser, "get_logs", { limit: 10 });
    assert.deepEqual(logs, [
      {
        id: 1,
        created_at: "2026-01-02 03:04:05",
        ai_provider: "Claude",
        model: "claude-x",
        request: "helo",
        response: "hello",
        tokens: 7,
        time: "2s",
        accion: "fix_spelling",
      },
    ]);
    assert.equal(await invoke(app.browser, "get_setting", { key: "theme" }), "dark");
    assert.equal(await invoke(app.browser, "get_setting", { key: "language" }), "en");

    assert.equal(await isPlaintext(file), false);
    assert.deepEqual(await query(file, "SELECT request, response FROM logs;", { key: passphrase }), [
      ["helo", "hello"],
    ]);
    await assert.rejects(query(file, "SELECT count(*) FROM sqlite_master;"), /file is not a database/);
    await assert.rejects(
      query(file, "SELECT count(*) FROM sqlite_master;", { key: "another passphrase" }),
      /file is not a database/,
    );
  });

  it("stops start-up with status 101 and the store's message on a wrong passphrase", async () => {
    const home = await freshHome();
    await query(databaseFile(home), "CREATE TABLE settings (key VARCHAR, value VARCHAR);", {
      key: passphrase,
    });

    const { status, stderr } = await runToEnd(home, { ...appEnv, VELMORA_DB_ENCRYPTION_KEY: "not the passphrase" });

    assert.equal(status, 101);
    assert.match(
      stderr,
      /^Failed to initialize database: Failed to open encrypted database\. Check VELMORA_DB_ENCRYPTION_KEY: Database validation query failed: file is not a database$/m,
    );
    // Nothing was changed: the file still opens with its own passphrase.
    assert.deepEqual(await query(databaseFile(home), "SELECT count(*) FROM settings;", { key: passphrase }), [[0]]);
  });
});
