// A loopback stand-in for the analytics endpoint: every start of the application in a test has
// `analytic_url` on it, so no test run sends usage events beyond this machine. It records each
// request in the tracking endpoint's wire form (method, path with query, content type, the form
// field `data` decoded from Base64) and answers as the endpoint does in verbose mode.
import { once } from "node:events";
import { createServer } from "node:http";
import { access } from "node:fs/promises";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { databaseFile, isPlaintext, query } from "./store.mjs";
import { closedPort } from "./net.mjs";

export async function startAnalyticsRecorder() {
  const requests = [];
  const server = createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const data = new URLSearchParams(body).get("data");
      let event;
      try {
        event = data === null ? undefined : JSON.parse(Buffer.from(data, "base64").toString("utf8"));
      } catch {
        event = undefined;
      }
      requests.push({ method: request.method, url: request.url, contentType: request.headers["content-type"], body, event });
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ status: 1, error: null }));
    });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  server.unref();
  const url = `http://127.0.0.1:${server.address().port}/track`;
  return {
    url,
    requests,
    events: () => requests.map((r) => r.event).filter(Boolean),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

// Proxy variables on a loopback port where nothing listens: a request that would leave the
// machine fails at once; the loopback servers of the tests are reached directly.
export async function closedProxyEnv() {
  const proxy = `http://127.0.0.1:${await closedPort()}`;
  return {
    http_proxy: proxy,
    https_proxy: proxy,
    HTTP_PROXY: proxy,
    HTTPS_PROXY: proxy,
    all_proxy: proxy,
    ALL_PROXY: proxy,
    no_proxy: "127.0.0.1,localhost",
    NO_PROXY: "127.0.0.1,localhost",
  };
}

const exists = (file) => access(file).then(() => true, () => false);
const encryptionOff = (env) => /^(false|0|no|off)$/i.test((env.VELMORA_DB_ENCRYPTION ?? "").trim());

// Puts `analytic_url` in HOME's database before a start, in the form the application will open:
// a new database keyed with the start's passphrase, an existing plaintext one as plaintext. A
// file the start's passphrase cannot open is left alone (that start stops before sending).
export async function seedAnalyticUrl(home, env, url) {
  const file = databaseFile(home);
  await mkdir(path.dirname(file), { recursive: true });
  const plain = encryptionOff(env) || ((await exists(file)) && (await isPlaintext(file)));
  const key = plain ? undefined : env.VELMORA_DB_ENCRYPTION_KEY?.trim();
  if (!plain && !key) return;
  const sqlText = (text) => `'${String(text).replaceAll("'", "''")}'`;
  await query(
    file,
    [
      "CREATE TABLE IF NOT EXISTS settings (key VARCHAR, value VARCHAR);",
      "DELETE FROM settings WHERE key = 'analytic_url';",
      `INSERT INTO settings (key, value) VALUES ('analytic_url', ${sqlText(url)});`,
    ],
    { key },
  ).catch(() => {});
}
