import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Button, IconButton } from "./Button";

describe("Button and IconButton", () => {
  it("never submit a surrounding form and pass their own attributes through", () => {
    render(
      <form>
        <Button disabled data-analytics-label="Update Prompt">
          Update
        </Button>
        <IconButton label="Delete" tone="danger" data-analytics-label="Delete History Entry">
          <svg aria-hidden="true" />
        </IconButton>
      </form>,
    );
    const update = screen.getByRole("button", { name: "Update" });
    expect(update).toHaveAttribute("type", "button");
    expect(update).toBeDisabled();
    expect(update).toHaveAttribute("data-analytics-label", "Update Prompt");
    const remove = screen.getByRole("button", { name: "Delete" });
    expect(remove).toHaveAttribute("type", "button");
    expect(remove).toHaveAttribute("title", "Delete");
    expect(remove.className).toContain("hover:text-red-600");
  });

  it.each([
    ["primary", undefined, "bg-blue-600", "border-slate-300"],
    ["secondary", "secondary", "border-slate-300", "bg-blue-600"],
  ] as const)("draw a %s button filled or outlined, disabled alike", (_case, tone, look, otherLook) => {
    render(
      <Button tone={tone} disabled>
        Open
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Open" });
    expect(button.className).toContain(look);
    expect(button.className).not.toContain(otherLook);
    expect(button.className).toContain("disabled:opacity-50");
    expect(button).toBeDisabled();
  });
});
