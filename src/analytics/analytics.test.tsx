import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { cleanAnalyticsText, trackEvent } from "./analytics";
import { useAnalyticsTracking } from "./useAnalyticsTracking";
import { installFakeNative, settle } from "../test/fakeNative";

function Tracked({ children }: { children: React.ReactNode }) {
  useAnalyticsTracking();
  return <>{children}</>;
}

function trackingNative() {
  return installFakeNative().on("track_analytics_event", () => null);
}

describe("cleanAnalyticsText", () => {
  it.each([
    ["collapses blanks and line breaks", "  Save \n\t  prompt ", "Save prompt"],
    ["gives nothing for blanks", " \n ", undefined],
    ["gives nothing for no text", null, undefined],
    ["cuts at 120 code units", "x".repeat(200), "x".repeat(120)],
    ["counts UTF-16 code units", "😀".repeat(61), "😀".repeat(60)],
    ["drops an emoji the cut would split", `x${"😀".repeat(60)}`, `x${"😀".repeat(59)}`],
  ])("%s", (_case, text, expected) => {
    expect(cleanAnalyticsText(text)).toBe(expected);
  });
});

describe("trackEvent", () => {
  it("trims the name, drops absent properties and sends none when none are left", async () => {
    const native = trackingNative();
    await trackEvent("  ai_action_failed ", { action_id: "improve", reason: undefined, detail: null });
    await trackEvent("app_opened", { label: undefined });
    await trackEvent("  ");
    expect(native.argsOf("track_analytics_event")).toEqual([
      { eventName: "ai_action_failed", properties: { action_id: "improve", detail: null } },
      { eventName: "app_opened" },
    ]);
  });

  it("swallows a rejection", async () => {
    installFakeNative().on("track_analytics_event", () => {
      throw "analytics down";
    });
    await expect(trackEvent("app_opened")).resolves.toBeUndefined();
  });
});

describe("useAnalyticsTracking", () => {
  it("sends app_opened once per page load however often it is mounted", async () => {
    const native = trackingNative();
    const first = render(<Tracked>one</Tracked>);
    first.unmount();
    render(<Tracked>two</Tracked>);
    await settle();
    expect(native.argsOf("track_analytics_event")).toEqual([{ eventName: "app_opened" }]);
  });

  it("reports button clicks with their cleaned label and id", async () => {
    const native = trackingNative();
    render(
      <Tracked>
        <button data-analytics-label={"Copy\n   answer"} id="copy-button">
          <span>inner</span>
        </button>
        <button data-tab="fix_spelling">Fix</button>
        <button>no label</button>
        <button data-analytics-label={"L".repeat(200)}>long</button>
        <button id="hidden" data-analytics-disabled="true">
          hidden
        </button>
        <button id="custom" data-analytics-event=" onboarding_done ">
          custom
        </button>
        <div id="not-a-button">plain</div>
      </Tracked>,
    );
    await settle();
    native.calls.length = 0;

    fireEvent.click(screen.getByText("inner"));
    fireEvent.click(screen.getByText("Fix"));
    fireEvent.click(screen.getByText("no label"));
    fireEvent.click(screen.getByText("long"));
    fireEvent.click(screen.getByText("hidden"));
    fireEvent.click(screen.getByText("custom"));
    fireEvent.click(screen.getByText("plain"));
    await settle();

    expect(native.argsOf("track_analytics_event")).toEqual([
      { eventName: "button_clicked", properties: { button_label: "Copy answer", button_id: "copy-button" } },
      { eventName: "button_clicked", properties: { button_label: "Fix Spelling" } },
      { eventName: "button_clicked" },
      { eventName: "button_clicked", properties: { button_label: "L".repeat(120) } },
      { eventName: "onboarding_done", properties: { button_label: "custom", button_id: "custom" } },
    ]);
  });

  it("reports checkbox changes with their new state and stops when unmounted", async () => {
    const native = trackingNative();
    const view = render(
      <Tracked>
        <input type="checkbox" id="history-toggle" data-analytics-label="Enable History" />
        <input type="checkbox" id="share-toggle" />
        <input type="text" id="name" />
      </Tracked>,
    );
    await settle();
    native.calls.length = 0;

    fireEvent.click(view.container.querySelector("#history-toggle")!);
    fireEvent.click(view.container.querySelector("#share-toggle")!);
    fireEvent.change(view.container.querySelector("#name")!, { target: { value: "x" } });
    await settle();
    expect(native.argsOf("track_analytics_event")).toEqual([
      {
        eventName: "button_clicked",
        properties: { button_label: "Enable History", button_id: "history-toggle", checked: true },
      },
      {
        eventName: "button_clicked",
        properties: { button_label: "share-toggle", button_id: "share-toggle", checked: true },
      },
    ]);

    view.unmount();
    native.calls.length = 0;
    document.body.innerHTML = '<input type="checkbox" id="late" />';
    fireEvent.click(document.getElementById("late")!);
    await settle();
    expect(native.calls).toEqual([]);
  });
});
