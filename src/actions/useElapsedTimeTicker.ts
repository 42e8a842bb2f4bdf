/** Counts the whole seconds of a running request into the session's `elapsedTime`, every 250 ms. */
import { useEffect } from "react";
import { newestRequestStartedAt } from "./runAction";
import { useSessionStore } from "../stores/sessionStore";

const TICK_MS = 250;

export function useElapsedTimeTicker(): void {
  const isLoading = useSessionStore((state) => state.isLoading);

  useEffect(() => {
    if (!isLoading) return;
    const loadingSince = Date.now();
    const tick = () => {
      const session = useSessionStore.getState();
      // A request started while another one loads keeps loading on, yet counts from its own start.
      const startedAt = Math.max(loadingSince, newestRequestStartedAt());
      // Once loading has ended the runner's value stands, even before this effect is cleaned up.
      if (session.isLoading) session.setElapsedTime(Math.max(0, Math.floor((Date.now() - startedAt) / 1000)));
    };
    tick();
    const timer = setInterval(tick, TICK_MS);
    return () => clearInterval(timer);
  }, [isLoading]);
}
