import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AboutSettings } from "./AboutSettings";
import { DOWNLOAD_URL, WEBSITE_URL } from "./aboutInfo";
import { deferred } from "../../test/fakeNative";
import { flush, installNativeWithSettings, renderInI18n } from "../../test/nativeSettings";

const user = userEvent.setup({ delay: null });

async function openAbout(versionAnswer: () => unknown, settings: Record<string, string> = {}) {
  const native = installNativeWithSettings(settings);
  native.on("get_latest_version", versionAnswer).on("open_external_url", () => null);
  await renderInI18n(<AboutSettings />);
  return native;
}

async function checkForUpdates() {
  await user.click(screen.getByRole("button", { name: "Check for Updates" }));
  await flush();
  return screen.getByRole("dialog");
}

describe("AboutSettings", () => {
  it.each([
    [
      "1.0.0 with blanks and a line break",
      () => " 1.0.0\n",
      "You're up to date!",
      "Velmora 1.0.0 is currently the newest version available.",
      "OK",
    ],
    [
      "0.9.0",
      () => "0.9.0",
      "Update available",
      "A newer version is available (0.9.0). Please download the latest version.",
      "Download New Version 0.9.0",
    ],
    ["an empty text", () => "  ", "Update check failed", "Could not check for updates. Please try again.", "OK"],
    [
      "a rejection",
      () => {
        throw "Failed to fetch latest version: timed out";
      },
      "Update check failed",
      "Could not check for updates. Please try again.",
      "OK",
    ],
  ])("answers a version of %s", async (_case, answer, title, message, action) => {
    await openAbout(answer);
    const dialog = await checkForUpdates();
    expect(within(dialog).getByRole("heading")).toHaveTextContent(title);
    expect(dialog).toHaveTextContent(message);
    expect(within(dialog).getByRole("button")).toHaveTextContent(action);
  });

  it("opens the download page from the update dialog and closes it", async () => {
    const native = await openAbout(() => "0.9.0");
    const dialog = await checkForUpdates();
    await user.click(within(dialog).getByRole("button", { name: "Download New Version 0.9.0" }));
    expect(native.argsOf("open_external_url")).toEqual([{ url: DOWNLOAD_URL }]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("closes the dialog with Escape without opening anything", async () => {
    const native = await openAbout(() => "0.9.0");
    await checkForUpdates();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(native.argsOf("open_external_url")).toEqual([]);
  });

  it("sends one request for a double click and shows Checking... meanwhile", async () => {
    const answer = deferred<string>();
    const native = await openAbout(() => answer.promise);
    const button = screen.getByRole("button", { name: "Check for Updates" });
    fireEvent.click(button);
    fireEvent.click(button);
    await flush();
    expect(native.argsOf("get_latest_version")).toHaveLength(1);
    expect(button).toBeDisabled();
    expect(button).toHaveTextContent("Checking...");
    answer.resolve("1.0.0");
    await flush();
    expect(screen.getByRole("dialog")).toHaveTextContent("You're up to date!");
  });

  it("reads the two switches: False is off, a missing one is on; a failed write puts it back", async () => {
    const native = await openAbout(() => "1.0.0", { auto_check_updates: "False" });
    const autoCheck = screen.getByRole("checkbox", { name: "Automatically check for updates" });
    const share = screen.getByRole("checkbox", { name: /Share my usage statistics/ });
    expect(autoCheck).not.toBeChecked();
    expect(share).toBeChecked();

    native.failWrites("share_usage_statistics", "Failed to update setting: locked");
    await user.click(autoCheck);
    await user.click(share);
    await flush();
    expect(native.settings.get("auto_check_updates")).toBe("true");
    expect(autoCheck).toBeChecked();
    expect(share).toBeChecked();
  });

  it("shows the change log and opens the website", async () => {
    const native = await openAbout(() => "1.0.0");
    await user.click(screen.getByRole("button", { name: "What's New" }));
    const changelog = screen.getByRole("dialog", { name: "New in Velmora" });
    expect(within(changelog).getByRole("heading", { name: "1.0.0" })).toBeInTheDocument();
    expect(changelog).toHaveTextContent("First takeoff!");
    expect(within(changelog).getByRole("button", { name: "Close" })).toHaveFocus();
    fireEvent.mouseDown(screen.getByTestId("changelog-modal-overlay"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Visit our Website" }));
    expect(native.argsOf("open_external_url")).toEqual([{ url: WEBSITE_URL }]);
    expect(WEBSITE_URL).toContain("utm_source=application");
  });
});
