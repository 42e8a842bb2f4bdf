// Polls until a condition gives a truthy value, with a bound; the failure names what was awaited.
// The default bound leaves room for a small machine that runs suites side by side: a condition
// that holds ends the wait at once, so only a failing test ever waits it out.
import { setTimeout as delay } from "node:timers/promises";

export async function waitFor(condition, { what, timeout = 15_000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : "";
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${cause}`);
    }
    await delay(interval);
  }
}
