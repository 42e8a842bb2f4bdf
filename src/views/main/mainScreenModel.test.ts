import { describe, expect, it } from "vitest";
import { actionCatalogue } from "../../actions/catalogue";
import { canActOnResponse, elapsedTimeLabel, highlightedTabIndex, isModelMissing } from "./mainScreenModel";

describe("elapsedTimeLabel", () => {
  it.each([
    ["a finished answer under a second", 0, false, 5, "<1s"],
    ["nothing answered yet", 0, false, 0, "0s"],
    ["a request in its first second", 0, true, 0, "0s"],
    ["a request in its first second after an earlier answer", 0, true, 5, "0s"],
    ["a finished answer of two seconds", 2, false, 5, "2s"],
  ])("%s", (_case, elapsedTime, isLoading, totalTokens, label) => {
    expect(elapsedTimeLabel(elapsedTime, isLoading, totalTokens)).toBe(label);
  });
});

describe("derived values", () => {
  it("acts on any answer that is not only a no-corrections note, blanks included", () => {
    expect(canActOnResponse("  ", false)).toBe(true);
    expect(canActOnResponse("", false)).toBe(false);
    expect(canActOnResponse("fine", true)).toBe(false);
  });

  it.each([
    ["", true],
    [" \t ", true],
    ["gpt-4o", false],
  ])("a model of %j is missing: %s", (model, missing) => {
    expect(isModelMissing(model)).toBe(missing);
  });

  it("highlights the focused tab, else the active action's, else none", () => {
    const visible = actionCatalogue.filter((action) => action.id !== "translate");
    expect(highlightedTabIndex(visible, 2, "improve")).toBe(2);
    expect(highlightedTabIndex(visible, -1, "rephrase")).toBe(1);
    expect(highlightedTabIndex(visible, -1, "translate")).toBe(-1);
    expect(highlightedTabIndex(visible, 5, "improve")).toBe(-1);
  });
});
