import { describe, expect, it, vi } from "vitest";
import { formatActionError } from "./formatActionError";
import { NO_CORRECTIONS_MARKER, REQUEST_CANCELLED, runAction } from "./runAction";
import { copyResponse, insertResponse } from "./responseActions";
import { deferred, installFakeNative, settle, type FakeNative } from "../test/fakeNative";
import { createDefaultActionPreferences } from "../stores/actionPreferences";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore, type SessionState } from "../stores/sessionStore";

const answer = (text: string, total_tokens = 7) => ({ text, total_tokens, prompt_tokens: 3, response_tokens: 4 });

function native(): FakeNative {
  return installFakeNative()
    .on("track_analytics_event", () => null)
    .on("insert_log", () => null);
}

function analytics(fake: FakeNative) {
  return fake.argsOf("track_analytics_event");
}

const session = () => useSessionStore.getState();

/** Two Improve runs in a row, each answered when the test says so. */
function twoQuickRuns() {
  const first = deferred<ReturnType<typeof answer>>();
  const second = deferred<ReturnType<typeof answer>>();
  const replies = [first, second];
  const fake = native().on("improve_text", () => replies.shift()!.promise);
  const firstRun = runAction("improve", "one");
  const secondRun = runAction("improve", "two");
  return { fake, first, second, firstRun, secondRun };
}

describe("formatActionError", () => {
  it.each([
    ["a JSON error object's message, trimmed", '{"error":{"message":"  Rate limit  "}}', "Rate limit"],
    ["a JSON message member, trimmed", ' {"message":" Bad key "} ', "Bad key"],
    ["message wins over error.message", '{"message":"first","error":{"message":"second"}}', "first"],
    ["a blank message falls back to error.message", '{"message":"  ","error":{"message":"second"}}', "second"],
    ["a JSON object without either is shown as it is", '{"code":5}', '{"code":5}'],
    ["a plain native text, trimmed", "  API key is not configured for OpenAI. \n", "API key is not configured for OpenAI."],
    ["only blanks", " \t\n ", "An unexpected error occurred."],
    ["an empty text", "", "An unexpected error occurred."],
    ["the JSON value null is shown as it is", "null", "null"],
    ["the JSON value 123 is shown as it is", "123", "123"],
    ["a JSON list is shown as it is", '["x"]', '["x"]'],
  ])("%s", (_case, rejection, expected) => {
    expect(formatActionError(rejection)).toBe(expected);
  });

  it.each([[null], [undefined], [42], [new Error("boom")], [{ message: "object" }]])(
    "a rejection that is not text (%s) is unexpected",
    (rejection) => {
      expect(formatActionError(rejection)).toBe("An unexpected error occurred.");
    },
  );
});

describe("runAction", () => {
  it("shows the answer, reports it and records a history row", async () => {
    const fake = native().on("improve_text", () => answer("Better text.", 12));
    vi.spyOn(Date, "now").mockReturnValue(5_000);
    useSessionStore.setState({ selectedText: "bad text", activeTab: "translate", error: "old" });
    await runAction("improve");
    expect(session()).toMatchObject({
      aiResponse: "Better text.",
      totalTokens: 12,
      isLoading: false,
      error: "",
      activeTab: "improve",
      elapsedTime: 0,
    });
    expect(fake.argsOf("improve_text")).toEqual([{ text: "bad text" }]);
    expect(analytics(fake)).toEqual([
      { eventName: "ai_action_requested", properties: { action_id: "improve" } },
      {
        eventName: "ai_action_succeeded",
        properties: { action_id: "improve", total_tokens: 12, time: "0s", elapsed_seconds: 0, no_corrections: false },
      },
    ]);
    expect(fake.argsOf("insert_log")).toEqual([
      { request: "bad text", response: "Better text.", tokens: 12, time: "0s", accion: "improve" },
    ]);
  });

  it("counts whole elapsed seconds, rounded down", async () => {
    const reply = deferred<ReturnType<typeof answer>>();
    const fake = native().on("rephrase_text", () => reply.promise);
    const now = vi.spyOn(Date, "now").mockReturnValue(10_000);
    const run = runAction("rephrase", "text");
    expect(session().isLoading).toBe(true);
    now.mockReturnValue(13_999);
    reply.resolve(answer("Other words."));
    await run;
    expect(session().elapsedTime).toBe(3);
    expect(fake.argsOf("insert_log")[0]).toMatchObject({ time: "3s" });
  });

  it("lets only the newest of two quick runs reach the screen, analytics and history", async () => {
    const { fake, first, second, firstRun, secondRun } = twoQuickRuns();
    // The native side cancels the older request when the newer one begins.
    first.reject(REQUEST_CANCELLED);
    await firstRun;
    expect(session()).toMatchObject({ isLoading: true, requestCancelled: false });
    second.resolve(answer("second answer"));
    await secondRun;
    expect(session()).toMatchObject({ aiResponse: "second answer", isLoading: false, requestCancelled: false });
    const names = analytics(fake).map((event) => event.eventName);
    expect(names).toEqual(["ai_action_requested", "ai_action_requested", "ai_action_succeeded"]);
    expect(fake.argsOf("insert_log")).toHaveLength(1);
  });

  it("drops an older answer that arrives after the newer one", async () => {
    const { fake, first, second, firstRun, secondRun } = twoQuickRuns();
    second.resolve(answer("second answer"));
    await secondRun;
    first.resolve(answer("stale answer"));
    await firstRun;
    expect(session().aiResponse).toBe("second answer");
    expect(fake.argsOf("insert_log").map((row) => row.response)).toEqual(["second answer"]);
  });

  it("shows a cancelled request as cancelled, not as an error", async () => {
    const fake = native().on("translate_text", () => {
      throw REQUEST_CANCELLED;
    });
    useSessionStore.setState({ totalTokens: 9 });
    await runAction("translate", "Hola");
    expect(session()).toMatchObject({ requestCancelled: true, error: "", totalTokens: 0, elapsedTime: 0, isLoading: false });
    expect(analytics(fake).at(-1)).toEqual({ eventName: "ai_action_cancelled", properties: { action_id: "translate" } });
    expect(fake.argsOf("insert_log")).toEqual([]);
  });

  it("shows a failure's display text and reports its first 140 characters", async () => {
    const long = `  ${"x".repeat(200)}  `;
    const fake = native().on("improve_text", () => {
      throw long;
    });
    await runAction("improve", "text");
    expect(session()).toMatchObject({ error: "x".repeat(200), aiResponse: "", isLoading: false });
    expect(analytics(fake).at(-1)).toEqual({
      eventName: "ai_action_failed",
      properties: { action_id: "improve", reason: "x".repeat(140) },
    });
    expect(fake.argsOf("insert_log")).toEqual([]);
  });

  it("reports a failure's reason without half of an emoji the cut would split", async () => {
    const fake = native().on("improve_text", () => {
      throw `${"x".repeat(139)}😀 after`;
    });
    await runAction("improve", "text");
    expect(analytics(fake).at(-1)?.properties).toEqual({ action_id: "improve", reason: "x".repeat(139) });
  });

  it("reads the no-corrections marker of Fix Spelling, and only of Fix Spelling", async () => {
    const marked = `${NO_CORRECTIONS_MARKER}\nThe text is fine.\n`;
    const fake = native()
      .on("fix_spelling_text", () => answer(marked))
      .on("improve_text", () => answer(marked));
    await runAction("fix_spelling", "The text is fine.");
    expect(session()).toMatchObject({ aiResponse: "The text is fine.", noCorrections: true });
    expect(analytics(fake).at(-1)?.properties).toMatchObject({ no_corrections: true });
    expect(fake.argsOf("insert_log").at(-1)).toMatchObject({ response: "The text is fine.", accion: "fix_spelling" });

    await runAction("improve", "The text is fine.");
    expect(session()).toMatchObject({ aiResponse: marked, noCorrections: false });
  });

  it.each([
    ["an answer", () => answer("Better text.")],
    [
      "a cancellation",
      () => {
        throw REQUEST_CANCELLED;
      },
    ],
    [
      "a failure",
      () => {
        throw "boom";
      },
    ],
  ])("shows %s in one store update that also ends the loading", async (_case, reply) => {
    native().on("improve_text", reply);
    const run = runAction("improve", "text");
    const updates: SessionState[] = [];
    const endWatch = useSessionStore.subscribe((state) => updates.push(state));
    await run;
    endWatch();
    expect(updates).toHaveLength(1);
    expect(updates[0].isLoading).toBe(false);
  });

  it("runs nothing for a blank text, a disabled action or an unknown id", async () => {
    const fake = native().on("improve_text", () => answer("x"));
    useSessionStore.setState({ selectedText: " \n " });
    await runAction("improve");
    const preferences = createDefaultActionPreferences();
    preferences.enabledActions.improve = false;
    useActionPreferencesStore.setState({ preferences });
    await runAction("improve", "text");
    await runAction("bogus" as never, "text");
    expect(fake.calls).toEqual([]);
    expect(session().isLoading).toBe(false);
  });
});

describe("copy and insert", () => {
  it("copies the answer untrimmed, then hides the window", async () => {
    const fake = native().on("hide_window", () => null);
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    useSessionStore.setState({ aiResponse: " answer \n" });
    await copyResponse();
    vi.unstubAllGlobals();
    expect(writeText).toHaveBeenCalledWith(" answer \n");
    expect(fake.argsOf("hide_window")).toHaveLength(1);
    expect(session().error).toBe("");
  });

  it.each([
    ["the clipboard refuses", () => Promise.reject(new Error("denied")), null],
    ["hiding the window fails", () => Promise.resolve(), "Main window not found."],
  ])("shows the copy failure when %s", async (_case, write, hideError) => {
    installFakeNative().on("hide_window", () => {
      if (hideError) throw hideError;
      return null;
    });
    vi.stubGlobal("navigator", { clipboard: { writeText: vi.fn(write) } });
    useSessionStore.setState({ aiResponse: "answer" });
    await copyResponse();
    vi.unstubAllGlobals();
    expect(session()).toMatchObject({ error: "Failed to copy to clipboard.", aiResponse: "answer" });
  });

  it("inserts into the source application and reports a failure", async () => {
    let fail = false;
    const fake = installFakeNative().on("paste_to_app", () => {
      if (fail) throw "paste failed";
      return null;
    });
    useSessionStore.setState({ aiResponse: "answer", sourceApp: "Editor" });
    await insertResponse();
    expect(fake.argsOf("paste_to_app")).toEqual([{ text: "answer", appName: "Editor" }]);
    fail = true;
    await insertResponse();
    expect(session().error).toBe("Failed to insert text.");
  });

  it("does nothing with a blank answer or one that needed no corrections", async () => {
    const fake = installFakeNative()
      .on("paste_to_app", () => null)
      .on("hide_window", () => null);
    const writeText = vi.fn();
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    for (const state of [{ aiResponse: "  \n" }, { aiResponse: "fine", noCorrections: true }]) {
      useSessionStore.setState(state);
      await copyResponse();
      await insertResponse();
    }
    vi.unstubAllGlobals();
    await settle();
    expect(writeText).not.toHaveBeenCalled();
    expect(fake.calls).toEqual([]);
  });
});
