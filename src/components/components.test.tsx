import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MessageModal } from "./MessageModal";
import { ProviderLogo } from "./ProviderLogo";
import { measureScrollIndicator, ScrollIndicator } from "./ScrollIndicator";

describe("MessageModal", () => {
  function renderModal(open = true) {
    const onAction = vi.fn();
    const onClose = vi.fn();
    const view = render(
      <MessageModal
        open={open}
        title="Translate Prompt Setup"
        message={
          <>
            Before using <strong>Translate</strong>, configure it.
          </>
        }
        actionLabel="Open Prompt Settings"
        onAction={onAction}
        onClose={onClose}
      />,
    );
    return { onAction, onClose, view };
  }

  it("draws nothing while closed", () => {
    renderModal(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is a modal dialog labelled by its title, with the action button focused", () => {
    const { onAction } = renderModal();
    const dialog = screen.getByRole("dialog", { name: "Translate Prompt Setup" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(document.getElementById("update-status-modal-title")).toHaveTextContent("Translate Prompt Setup");
    expect(screen.getByText("Translate", { selector: "strong" })).toBeInTheDocument();
    const action = screen.getByRole("button", { name: "Open Prompt Settings" });
    expect(action).toHaveFocus();
    expect(action).toHaveAttribute("data-analytics-label", "Update Status Action");
    fireEvent.click(action);
    expect(onAction).toHaveBeenCalledTimes(1);
  });

  it("closes on Escape anywhere, with the default prevented, and lets the key go on", () => {
    const { onClose } = renderModal();
    const seenByWindow = vi.fn();
    window.addEventListener("keydown", seenByWindow);
    const notPrevented = fireEvent.keyDown(document.body, { key: "Escape" });
    window.removeEventListener("keydown", seenByWindow);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(notPrevented).toBe(false);
    expect(seenByWindow).toHaveBeenCalled();
  });

  it("closes on a press on the overlay, not on one inside the panel", () => {
    const { onClose } = renderModal();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(screen.getByText("Translate", { selector: "strong" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("message-modal-overlay"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stops listening for Escape once closed", () => {
    const { onClose, view } = renderModal();
    view.rerender(<MessageModal open={false} title="t" message="m" actionLabel="a" onAction={() => {}} onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("ProviderLogo", () => {
  it.each([
    ["openai", "OpenAI"],
    ["grok", "Grok"],
    ["deepseek", "DeepSeek"],
    ["lmstudio", "LM Studio"],
    ["claude", "Claude"],
    ["gemini", "Gemini"],
    ["something-else", "Gemini"],
    ["OpenAI", "Gemini"],
  ])("%s shows the mark of %s", (providerId, alt) => {
    render(<ProviderLogo providerId={providerId} width={12} height={12} className="logo" />);
    const image = screen.getByRole("img", { name: alt });
    expect(image).toHaveAttribute("draggable", "false");
    expect(image).toHaveAttribute("width", "12");
    expect(image).toHaveClass("logo");
    expect(image.getAttribute("src")).toBeTruthy();
  });
});

describe("measureScrollIndicator", () => {
  const hidden = { visible: false, thumbHeight: 0, thumbTop: 0 };
  it.each([
    ["content that fits", { clientHeight: 100, scrollHeight: 100, scrollTop: 0 }, hidden],
    ["one pixel more than fits", { clientHeight: 100, scrollHeight: 101, scrollTop: 0 }, hidden],
    ["no height", { clientHeight: 0, scrollHeight: 50, scrollTop: 0 }, hidden],
    ["no room for a track between its margins", { clientHeight: 8, scrollHeight: 50, scrollTop: 0 }, hidden],
    [
      "twice the height, at the top",
      { clientHeight: 100, scrollHeight: 200, scrollTop: 0 },
      { visible: true, thumbHeight: 46, thumbTop: 0 },
    ],
    [
      "twice the height, halfway",
      { clientHeight: 100, scrollHeight: 200, scrollTop: 50 },
      { visible: true, thumbHeight: 46, thumbTop: 23 },
    ],
    [
      "a long text keeps a 28 px thumb",
      { clientHeight: 100, scrollHeight: 1000, scrollTop: 0 },
      { visible: true, thumbHeight: 28, thumbTop: 0 },
    ],
    [
      "the last position ends the thumb with the 92 px track",
      { clientHeight: 100, scrollHeight: 1000, scrollTop: 900 },
      { visible: true, thumbHeight: 28, thumbTop: 64 },
    ],
    [
      "a track shorter than 28 px is all thumb",
      { clientHeight: 30, scrollHeight: 300, scrollTop: 270 },
      { visible: true, thumbHeight: 22, thumbTop: 0 },
    ],
    [
      "two pixels more than fits",
      { clientHeight: 100, scrollHeight: 102, scrollTop: 2 },
      { visible: true, thumbHeight: 90.19607843137256, thumbTop: 1.8039215686274446 },
    ],
  ])("%s", (_case, geometry, expected) => {
    const measured = measureScrollIndicator(geometry);
    expect(measured.visible).toBe(expected.visible);
    expect(measured.thumbHeight).toBeCloseTo(expected.thumbHeight, 6);
    expect(measured.thumbTop).toBeCloseTo(expected.thumbTop, 6);
  });

  it("draws the thumb at its height and offset, and nothing when hidden", () => {
    const view = render(<ScrollIndicator indicator={{ visible: true, thumbHeight: 28, thumbTop: 72 }} />);
    const thumb = screen.getByTestId("scroll-indicator-thumb");
    expect(thumb.style.height).toBe("28px");
    expect(thumb.style.transform).toBe("translateY(72px)");
    expect(screen.getByTestId("scroll-indicator")).toHaveClass("pointer-events-none");
    view.rerender(<ScrollIndicator indicator={{ visible: false, thumbHeight: 0, thumbTop: 0 }} />);
    expect(screen.queryByTestId("scroll-indicator")).toBeNull();
  });
});
