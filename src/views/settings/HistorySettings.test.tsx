import { describe, expect, it } from "vitest";
import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { cutCellText, formatHistoryTimestamp, parseElapsedSeconds, readHistoryLimit } from "./historyFormat";
import { HistorySettings } from "./HistorySettings";
import type { LogEntry } from "../../commands";
import { useSessionStore, useUiStore } from "../../stores";
import { deferred, type Deferred } from "../../test/fakeNative";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

const user = userEvent.setup({ delay: null });

function entry(id: number, overrides: Partial<LogEntry> = {}): LogEntry {
  return {
    id,
    created_at: "2026-03-01 08:05:09",
    ai_provider: "OpenAI",
    model: "gpt-4o",
    request: `request ${id}`,
    response: `response ${id}`,
    tokens: 10 * id,
    time: `${id}s`,
    accion: "fix_spelling",
    ...overrides,
  };
}

function bodyRows(): HTMLElement[] {
  const [, body] = screen.getAllByRole("rowgroup");
  return within(body!).getAllByRole("row");
}

describe("history formats", () => {
  it.each([
    ["10", 10],
    ["25", 50],
    ["abc", 50],
    ["300 rows", 300],
    ["  500", 500],
    [null, 50],
  ])("reads the limit %j as %d", (text, limit) => {
    expect(readHistoryLimit(text)).toBe(limit);
  });

  it("reads the database timestamp as UTC and shows it in local time", () => {
    expect(formatHistoryTimestamp("2026-03-01 08:05:09")).toBe(new Date(Date.UTC(2026, 2, 1, 8, 5, 9)).toLocaleString());
    expect(formatHistoryTimestamp("2026-03-01T08:05:09Z")).toBe(new Date(Date.UTC(2026, 2, 1, 8, 5, 9)).toLocaleString());
    expect(formatHistoryTimestamp("yesterday at noon")).toBe("yesterday at noon");
    expect(formatHistoryTimestamp("")).toBe("");
  });

  it.each([
    ["3s", 3],
    ["12s", 12],
    ["about 7 or 8s", 7],
    ["s", 0],
  ])("reads the elapsed time %j as %d seconds", (time, seconds) => {
    expect(parseElapsedSeconds(time)).toBe(seconds);
  });

  it("cuts a cell after 200 code units", () => {
    expect(cutCellText("a".repeat(201))).toBe(`${"a".repeat(200)}…`);
    expect(cutCellText("a".repeat(200))).toBe("a".repeat(200));
  });
});

describe("HistorySettings", () => {
  it("reads both settings, lists the stored limit and shows the recording switch", async () => {
    const native = installNativeWithSettings({ history_limit: "10", history_enabled: " FALSE " });
    native.on("get_logs", () => [entry(1), entry(2, { request: "x".repeat(201) })]);
    await renderInI18n(<HistorySettings />);

    await waitFor(() =>
      expect(native.argsOf("get_logs")).toEqual([
        { limit: 50, sortField: "created_at", sortDirection: "desc" },
        { limit: 10, sortField: "created_at", sortDirection: "desc" },
      ]),
    );
    expect(screen.getByRole("checkbox", { name: /Enable history/ })).not.toBeChecked();
    expect(screen.getByRole("combobox")).toHaveValue("10");
    const [first, second] = bodyRows();
    expect(within(first!).getByText("fix spelling")).toHaveClass("capitalize");
    expect(within(second!).getByTitle("x".repeat(201))).toHaveTextContent(`${"x".repeat(200)}…`);
  });

  it("sorts by a clicked column ascending, then descending, and a new column ascending", async () => {
    const native = installNativeWithSettings({ history_limit: "50" });
    native.on("get_logs", () => [entry(1)]);
    await renderInI18n(<HistorySettings />);
    const header = (name: string) => screen.getByRole("button", { name }).closest("th")!;

    await user.click(screen.getByRole("button", { name: "Time" }));
    expect(header("Time")).toHaveAttribute("aria-sort", "ascending");
    await user.click(screen.getByRole("button", { name: "Time" }));
    expect(header("Time")).toHaveAttribute("aria-sort", "descending");
    await user.click(screen.getByRole("button", { name: "Tokens" }));
    expect(header("Tokens")).toHaveAttribute("aria-sort", "ascending");
    expect(header("Time")).toHaveAttribute("aria-sort", "none");
    await flush();
    expect(
      native
        .argsOf("get_logs")
        .slice(-3)
        .map((args) => `${args.sortField} ${args.sortDirection}`),
    ).toEqual(["time asc", "time desc", "tokens asc"]);
  });

  it("applies only the answer of the latest fetch", async () => {
    const native = installNativeWithSettings({ history_limit: "50" });
    const answers: Deferred<LogEntry[]>[] = [];
    native.on("get_logs", () => {
      const answer = deferred<LogEntry[]>();
      answers.push(answer);
      return answer.promise;
    });
    await renderInI18n(<HistorySettings />);
    await user.click(screen.getByRole("button", { name: "Model" }));
    answers[1]!.resolve([entry(2, { model: "newest" })]);
    await flush();
    answers[0]!.resolve([entry(1, { model: "stale" })]);
    await flush();
    expect(screen.getByText("newest")).toBeInTheDocument();
    expect(screen.queryByText("stale")).not.toBeInTheDocument();
  });

  it("puts a row whose delete fails back in its place", async () => {
    const native = installNativeWithSettings({ history_limit: "50" });
    const deletion = deferred<null>();
    native.on("get_logs", () => [entry(1), entry(2), entry(3)]).on("delete_log", () => deletion.promise);
    await renderInI18n(<HistorySettings />);

    await user.click(within(bodyRows()[1]!).getByRole("button", { name: "Delete entry" }));
    expect(bodyRows().map((row) => within(row).getAllByRole("cell")[7]!.textContent)).toEqual(["request 1", "request 3"]);
    deletion.reject("Failed to delete log: locked");
    await flush();
    expect(native.argsOf("delete_log")).toEqual([{ id: 2 }]);
    expect(bodyRows().map((row) => within(row).getAllByRole("cell")[7]!.textContent)).toEqual([
      "request 1",
      "request 2",
      "request 3",
    ]);
  });

  it("clears the list and shows the empty text", async () => {
    const native = installNativeWithSettings({ history_limit: "50" });
    native.on("get_logs", () => [entry(1)]).on("clear_logs", () => null);
    await renderInI18n(<HistorySettings />);
    await user.click(screen.getByRole("button", { name: "Clear history" }));
    await flush();
    expect(screen.getByText("There are no entries in the history yet.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Clear history" })).toBeDisabled();
  });

  it.each([
    ["history_enabled", () => screen.getByRole("checkbox", { name: /Enable history/ }), false],
    ["history_limit", () => screen.getByRole("combobox"), "50"],
  ])("undoes a failed write of %s", async (key, control, before) => {
    const native = installNativeWithSettings({ history_limit: "50", history_enabled: "true" });
    native.on("get_logs", () => []);
    native.failWrites(key, "Failed to update setting: locked");
    await renderInI18n(<HistorySettings />);
    if (key === "history_limit") await user.selectOptions(control(), "300");
    else await user.click(control());
    await flush();
    if (typeof before === "string") expect(control()).toHaveValue(before);
    else expect(control()).toBeChecked();
  });

  it("loads a row into the main screen with its elapsed seconds and no source application", async () => {
    const native = installNativeWithSettings({ history_limit: "50" });
    native.on("get_logs", () => [entry(12, { request: "Helo", response: "Hello", tokens: 42 })]);
    useSessionStore.getState().setSourceApp("TextEdit", "data:image/png;base64,AA==");
    useSessionStore.getState().setError("old error");
    useUiStore.getState().setShowSettings(true);
    await renderInI18n(<HistorySettings />);

    await user.click(screen.getByRole("button", { name: "Load into main screen" }));
    await waitFor(() => expect(useUiStore.getState().showSettings).toBe(false));
    expect(useSessionStore.getState()).toMatchObject({
      selectedText: "Helo",
      aiResponse: "Hello",
      sourceApp: "",
      sourceAppIcon: null,
      totalTokens: 42,
      elapsedTime: 12,
      error: "",
      isLoading: false,
    });
  });
});
