import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useElapsedTimeTicker } from "./useElapsedTimeTicker";
import { useSessionStore } from "../stores/sessionStore";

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
});
