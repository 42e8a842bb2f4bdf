// Builds the bare floor's page (bench/floor/page) into build-bench/floor-page, with the same
// React plug-in and output layout as the application's page.
import react from "@vitejs/plugin-react";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: path.join(here, "page"),
  plugins: [react()],
  logLevel: "warn",
  build: {
    outDir: path.join(here, "../../build-bench/floor-page"),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
  },
});
