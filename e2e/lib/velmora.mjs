// Starts Velmora for a test of the whole road: its own HOME, a passphrase the test knows (with a
// single quote, which the key statement must escape), no proxy between it and the loopback
// servers, and optionally settings written into the encrypted file before the first start, as
// a user who set them in an earlier session would have them.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { launchVelmora } from "./app.mjs";
import { pageReady } from "./screen.mjs";
import { databaseFile, query } from "./store.mjs";

export const passphrase = "road's passphrase";

export const appEnv = {
  VELMORA_DB_ENCRYPTION_KEY: passphrase,
  no_proxy: "127.0.0.1,localhost",
  NO_PROXY: "127.0.0.1,localhost",
};

// The settings that make the loopback server the active provider (OpenAI's chat-completions).
export const providerSettings = (url, { model = "gpt-e2e", key = "sk-e2e" } = {}) => ({
  model_selected: "openai",
  openai: JSON.stringify({ api_url: url, api_key: key, model }),
});

const sqlText = (text) => `'${String(text).replaceAll("'", "''")}'`;

// Writes settings into a new encrypted database in `home`, in the application's own table;
// the application seeds every other key at its start.
export async function writeSettings(home, settings) {
  await mkdir(path.dirname(databaseFile(home)), { recursive: true });
  const rows = Object.entries(settings).map(([key, value]) => `(${sqlText(key)}, ${sqlText(value)})`);
  await query(
    databaseFile(home),
    [
      "CREATE TABLE IF NOT EXISTS settings (key VARCHAR, value VARCHAR);",
      `INSERT INTO settings (key, value) VALUES ${rows.join(", ")};`,
    ],
    { key: passphrase },
  );
}

// Launches Velmora and waits for its page. `settings` are written before the start; the other
// options are launchVelmora's.
export async function launchRoad({ settings, home, env = {}, requestTimeout } = {}) {
  const ownHome = home === undefined;
  home ??= await mkdtemp(path.join(tmpdir(), "velmora-e2e-home-"));
  if (settings) await writeSettings(home, settings);
  const app = await launchVelmora({ home, env: { ...appEnv, ...env }, requestTimeout });
  const close = app.close;
  app.close = async () => {
    await close();
    if (ownHome) await rm(home, { recursive: true, force: true });
  };
  // A page that never comes must not leave the application and its driver behind: they would
  // keep the test process from ending.
  await pageReady(app.browser).catch(async (error) => {
    await app.close();
    throw error;
  });
  return app;
}
