/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

// The native side embeds dist/ and serves it by path, so the layout of the build output
// (index.html at the root, hashed files under /assets/) is part of its contract.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every picture stays a served file under /assets/ instead of being inlined as a data URL.
    assetsInlineLimit: 0,
    // The page is one script module with nothing to preload, so the preload polyfill is dead weight.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Rendering whole views under a fully loaded machine can take seconds; a hang still fails.
    testTimeout: 20_000,
  },
});
