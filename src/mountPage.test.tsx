import { act } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { mountPage } from "./mountPage";
import { installFakeNative, settingsTable, settle } from "./test/fakeNative";

let element: HTMLElement | undefined;
afterEach(() => element?.remove());

// The window shows the main screen from the first frame: when the page's script has run, its
// texts are in the document, before any scheduled work or native answer.
it("renders the main screen when the page's script runs, not later", async () => {
  installFakeNative()
    .on("get_setting", settingsTable({}))
    .on("get_ai_metadata", () => ({ provider_id: "gemini", provider: "Gemini", model: "" }))
    .on("set_window_mode", () => null)
    .on("track_analytics_event", () => null);
  element = document.body.appendChild(document.createElement("div"));

  mountPage(element);

  const text = element.textContent ?? "";
  for (const shown of [
    "Select text in any app and press",
    "AI response will appear here",
    "Improve",
    "Translate",
    "Rephrase",
    "Fix Spelling",
    "Copy",
    "Insert",
  ]) {
    expect(text).toContain(shown);
  }
  expect(element.querySelector("textarea")?.placeholder).toMatch(
    /^Select text in another app and press .+ to capture it here\.$/,
  );
  await act(settle);
});
