// Shared set-up of every page test: DOM matchers, pointer events, stores at their start values,
// and a clean document after each test.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetStores } from "./resetStores";

// jsdom has no PointerEvent; without one a fired pointer event carries no button, position or
// primary flag. The webview's carries the mouse event's members plus these.
if (typeof window.PointerEvent === "undefined") {
  class TestPointerEvent extends MouseEvent {
    readonly pointerId: number;
    readonly pointerType: string;
    readonly isPrimary: boolean;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
      this.pointerType = init.pointerType ?? "mouse";
      this.isPrimary = init.isPrimary ?? false;
    }
  }
  window.PointerEvent = TestPointerEvent as unknown as typeof PointerEvent;
}

beforeEach(() => {
  resetStores();
});

afterEach(() => {
  cleanup();
  delete window.webkit;
});
