// The size of the page's script as the webview receives it compressed: dist/'s JavaScript
// (one script: the embedded application has no other), gzipped at the default level.
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { report } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const assets = path.join(root, "dist/assets");
const scripts = (await readdir(assets)).filter((name) => name.endsWith(".js"));
if (scripts.length === 0) throw new Error("dist/assets holds no script: run npm run build");

let bytes = 0;
for (const name of scripts) bytes += gzipSync(await readFile(path.join(assets, name))).length;
report({
  id: "page-script",
  label: `page script, gzipped (${bytes} bytes; KB = 1,000 bytes)`,
  unit: "KB",
  value: bytes / 1000,
  goal: { max: 120, of: "value" },
});
