// Polls until a condition gives a truthy value, with a bound; the failure names what was awaited.
// The default bound leaves room for a small machine that runs suites side by side: a condition
// that holds ends the wait at once, so only a failing test ever waits it out. A look that itself
// never ends (a reader stuck on an X selection, say) is cut off too: one still going at the
// bound has `grace` ms more to give its answer, which counts as any other.
import { setTimeout as delay } from "node:timers/promises";

const grace = 5_000;
const unended = Symbol("the look did not end");

export async function waitFor(condition, { what, timeout = 15_000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    const bound = new AbortController();
    try {
      const value = await Promise.race([
        condition(),
        delay(Math.max(deadline - Date.now(), 0) + grace, unended, { signal: bound.signal }),
      ]);
      if (value === unended) lastError = new Error(`the last look did not end within ${grace} ms of the bound`);
      else if (value) return value;
    } catch (error) {
      lastError = error;
    } finally {
      bound.abort();
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : "";
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${cause}`);
    }
    await delay(interval);
  }
}
