/**
 * A stand-in for the native side in page tests. It sits where the shell sits, behind
 * `window.webkit.messageHandlers.velmora`, and answers through `window.__velmora`, so the
 * page's real bridge, wrappers and stores run unchanged.
 *
 * A handler's return value (or resolved promise) answers the call; a thrown value (or
 * rejected promise) rejects it with that value, as a native error text would. Commands
 * without a handler are rejected like unknown commands.
 */
export type CommandArgs = Record<string, unknown>;
export type CommandHandler = (args: CommandArgs) => unknown;

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
}

export interface FakeNative {
  /** Every command received, in order. */
  readonly calls: RecordedCall[];
  /** Sets (or replaces) the answer of one command. */
  on(cmd: string, handler: CommandHandler): FakeNative;
  /** The arguments of every call of one command, in order. */
  argsOf(cmd: string): CommandArgs[];
  /** Sends a native event to the page. */
  emit(name: string, payload: unknown): void;
  /** Removes the fake from the window. */
  uninstall(): void;
}

/** A promise whose settling the test controls, for answers that arrive later. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Answers `get_setting` from a table; keys missing from the table have no row (null). */
export function settingsTable(values: Record<string, string | null>): CommandHandler {
  return (args) => values[String(args.key)] ?? null;
}

export function installFakeNative(): FakeNative {
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, CommandHandler>();

  function receive(text: string): void {
    const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: CommandArgs };
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    const answer = handler ? new Promise((resolve) => resolve(handler(args))) : Promise.reject(`Command ${cmd} not found`);
    answer.then(
      (value) => window.__velmora?.reply(id, true, value ?? null),
      (error: unknown) => window.__velmora?.reply(id, false, error),
    );
  }

  window.webkit = { messageHandlers: { velmora: { postMessage: receive } } };

  const fake: FakeNative = {
    calls,
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return fake;
    },
    argsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emit(name, payload) {
      window.__velmora?.event(name, payload);
    },
    uninstall() {
      delete window.webkit;
    },
  };
  return fake;
}

/** Lets every pending answer and the store updates that follow it run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
