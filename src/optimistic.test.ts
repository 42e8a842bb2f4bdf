import { describe, expect, it } from "vitest";
import { updateOptimistically } from "./optimistic";

describe("updateOptimistically", () => {
  it("shows the change before the write starts and keeps it when the write succeeds", async () => {
    const steps: string[] = [];
    await updateOptimistically(
      () => steps.push("show"),
      () => {
        steps.push("write");
        return Promise.resolve(null);
      },
      () => steps.push("rollback"),
    );
    expect(steps).toEqual(["show", "write"]);
  });

  it.each([
    ["a rejected write", () => Promise.reject("Database is locked")],
    [
      "a write that throws before it returns",
      () => {
        throw new Error("The native side of Velmora is not available.");
      },
    ],
  ])("puts the previous state back silently after %s", async (_name, write: () => Promise<unknown>) => {
    const steps: string[] = [];
    await expect(
      updateOptimistically(
        () => steps.push("show"),
        write,
        () => steps.push("rollback"),
      ),
    ).resolves.toBeUndefined();
    expect(steps).toEqual(["show", "rollback"]);
  });
});
