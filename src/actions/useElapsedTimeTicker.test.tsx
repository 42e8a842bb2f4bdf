import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useElapsedTimeTicker } from "./useElapsedTimeTicker";
import { runAction } from "./runAction";
import { createDefaultActionPreferences } from "../stores/actionPreferences";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { installFakeNative } from "../test/fakeNative";

describe("useElapsedTimeTicker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("counts whole seconds while loading and stops when loading ends", () => {
    const view = renderHook(() => useElapsedTimeTicker());
    act(() => useSessionStore.setState({ isLoading: true, elapsedTime: 9 }));
    expect(useSessionStore.getState().elapsedTime).toBe(0);
    act(() => vi.advanceTimersByTime(999));
    expect(useSessionStore.getState().elapsedTime).toBe(0);
    act(() => vi.advanceTimersByTime(1_250));
    expect(useSessionStore.getState().elapsedTime).toBe(2);

    // The runner's own final value stays once loading is over.
    act(() => useSessionStore.setState({ isLoading: false, elapsedTime: 1 }));
    act(() => vi.advanceTimersByTime(5_000));
    expect(useSessionStore.getState().elapsedTime).toBe(1);

    act(() => useSessionStore.setState({ isLoading: true }));
    view.unmount();
    act(() => vi.advanceTimersByTime(5_000));
    expect(useSessionStore.getState().elapsedTime).toBe(0);
  });

  it("starts a request begun while another one loads at 0s", () => {
    const preferences = createDefaultActionPreferences();
    act(() => useActionPreferencesStore.setState({ preferences }));
    installFakeNative()
      .on("track_analytics_event", () => null)
      .on("improve_text", () => new Promise(() => {}));
    renderHook(() => useElapsedTimeTicker());
    act(() => void runAction("improve", "one"));
    act(() => vi.advanceTimersByTime(3_100));
    expect(useSessionStore.getState().elapsedTime).toBe(3);

    act(() => void runAction("improve", "two"));
    act(() => vi.advanceTimersByTime(300));
    expect(useSessionStore.getState().elapsedTime).toBe(0);
    act(() => vi.advanceTimersByTime(1_000));
    expect(useSessionStore.getState().elapsedTime).toBe(1);
  });
});
