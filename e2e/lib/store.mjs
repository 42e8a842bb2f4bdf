// The database file as an outside SQLCipher 4 reader sees it, through build/tests/sqlcipher_query
// (built against the same SQLCipher as the application, default cipher settings).
import { execFile } from "node:child_process";
import { open } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const tool = path.join(root, "build/tests/sqlcipher_query");
const run = promisify(execFile);

export const databaseFile = (home) => path.join(home, ".velmora/velmora.db");

// Runs the SQL texts on `file`, keyed with `key` (plain SQLite without one); gives the rows of
// all of them as arrays. Rejects with the engine's message.
export async function query(file, sql, { key } = {}) {
  const args = [file, ...(key === undefined ? [] : ["--key", key]), ...[sql].flat()];
  try {
    const { stdout } = await run(tool, args);
    return stdout.split("\n").filter(Boolean).map((line) => JSON.parse(line));
  } catch (error) {
    throw new Error(error.stderr?.trim() || error.message);
  }
}

// Whether the file starts with the 16 bytes of a plaintext SQLite database.
export async function isPlaintext(file) {
  const handle = await open(file, "r");
  try {
    const { buffer, bytesRead } = await handle.read(Buffer.alloc(16), 0, 16, 0);
    return bytesRead === 16 && buffer.equals(Buffer.from("SQLite format 3\0", "latin1"));
  } finally {
    await handle.close();
  }
}
