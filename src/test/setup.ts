// Shared set-up of every page test: DOM matchers, stores at their start values, and a clean
// document after each test.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetStores } from "./resetStores";

beforeEach(() => {
  resetStores();
});

afterEach(() => {
  cleanup();
  delete window.webkit;
});
