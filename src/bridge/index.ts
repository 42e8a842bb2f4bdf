/**
 * The page's one seam to the native side.
 *
 * Commands go out as `window.webkit.messageHandlers.velmora.postMessage(JSON text)` with
 * `{"id", "cmd", "args"}`; the shell answers each message exactly once by evaluating
 * `window.__velmora.reply(id, ok, value)`, and delivers native events through
 * `window.__velmora.event(name, payload)`. No other module touches `window.webkit` or
 * `window.__velmora`.
 */

import type { CommandArgs, CommandName, CommandResult } from "./commandMap";

export type * from "./commandMap";

/** What a `listen` handler receives for each native event. */
export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

/** The message the native side receives for one command. */
interface CommandMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/** The receiving end the shell calls into. */
export interface VelmoraReceiver {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { velmora?: MessageHandler } };
    __velmora?: VelmoraReceiver;
    /** Set by the shell before the page's scripts run: what the page runs on. */
    __velmoraHost?: { platform?: string };
  }
}

/** The desktop the page runs on, for the names of its keys. */
export type HostPlatform = "macos" | "linux";

/** "linux" when the shell says so; otherwise the product's own platform, macOS. */
export function hostPlatform(): HostPlatform {
  return window.__velmoraHost?.platform === "linux" ? "linux" : "macos";
}

export const NATIVE_UNAVAILABLE = "The native side of Velmora is not available.";

let nextCallId = 1;
const pendingCalls = new Map<number, PendingCall>();
const eventHandlers = new Map<string, Set<EventHandler<unknown>>>();

const receiver: VelmoraReceiver = {
  reply(id, ok, value) {
    const call = pendingCalls.get(id);
    if (!call) return; // an answer for no call of ours (or a second answer): nothing waits for it
    pendingCalls.delete(id);
    if (ok) call.resolve(value ?? null);
    else call.reject(value);
  },
  event(name, payload) {
    const handlers = eventHandlers.get(name);
    if (!handlers) return;
    // A copy, so a handler that unlistens while being called does not disturb the loop.
    for (const handler of [...handlers]) {
      try {
        handler({ event: name, payload });
      } catch (error) {
        // One failing handler must not keep the event from the others.
        console.error(`Handler of the event "${name}" failed:`, error);
      }
    }
  },
};

/** Installs the receiver on the window; done when this module loads, before any message. */
export function installBridge(): void {
  window.__velmora = receiver;
}

installBridge();

function messageHandler(): MessageHandler | undefined {
  return window.webkit?.messageHandlers?.velmora;
}

/** Leaves out the arguments whose value is absent (`undefined`); `null` is sent as it is. */
function presentArgs(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const present: Record<string, unknown> = {};
  if (!args) return present;
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) present[key] = value;
  }
  return present;
}

/**
 * Invokes the native command `cmd`. Resolves with the command's result, rejects with the
 * native error text unchanged.
 */
export function invoke<K extends CommandName>(cmd: K, ...rest: CommandArgs<K>): Promise<CommandResult<K>> {
  const handler = messageHandler();
  if (!handler) return Promise.reject(NATIVE_UNAVAILABLE);
  const id = nextCallId++;
  const [args] = rest as [Record<string, unknown>?];
  const message: CommandMessage = { id, cmd, args: presentArgs(args) };
  return new Promise<CommandResult<K>>((resolve, reject) => {
    pendingCalls.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      handler.postMessage(JSON.stringify(message));
    } catch (error) {
      pendingCalls.delete(id);
      reject(error instanceof Error ? error.message : String(error));
    }
  });
}

/**
 * Subscribes `handler` to the native event `name`. Resolves with the function that ends
 * the subscription, as the shell's own script interface does.
 */
export function listen<T>(name: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let handlers = eventHandlers.get(name);
  if (!handlers) {
    handlers = new Set();
    eventHandlers.set(name, handlers);
  }
  // A wrapper per call, so the same handler listened twice is also called twice and each
  // unlisten removes only its own subscription.
  const subscription: EventHandler<unknown> = (event) => handler(event as BridgeEvent<T>);
  handlers.add(subscription);
  return Promise.resolve(() => {
    const current = eventHandlers.get(name);
    current?.delete(subscription);
    if (current?.size === 0) eventHandlers.delete(name);
  });
}
