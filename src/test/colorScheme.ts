/** A system colour scheme for tests: jsdom has no `matchMedia`, so tests install this one. */
import { vi } from "vitest";

export interface FakeColorScheme {
  setDark(dark: boolean): void;
  listenerCount(): number;
}

export function installColorScheme(initiallyDark: boolean): FakeColorScheme {
  let dark = initiallyDark;
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    media: "(prefers-color-scheme: dark)",
    get matches() {
      return dark;
    },
    onchange: null,
    addEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => true,
  };
  vi.stubGlobal("matchMedia", (media: string) => {
    if (media !== query.media) throw new Error(`unexpected media query ${media}`);
    return query;
  });
  return {
    setDark(value) {
      dark = value;
      for (const listener of [...listeners]) listener({ matches: value } as MediaQueryListEvent);
    },
    listenerCount: () => listeners.size,
  };
}
