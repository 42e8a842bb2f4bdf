import { describe, expect, it } from "vitest";
import { isSwitchOn } from "./settingSwitch";

describe("isSwitchOn", () => {
  it.each([
    [null, true],
    ["", true],
    ["true", true],
    ["0", true],
    ["no", true],
    ["false", false],
    ["FALSE", false],
    [" False\n", false],
    ["\u00a0false\u3000", false],
    ["f alse", true],
    ["falsey", true],
  ])("reads %j as %s", (text, on) => {
    expect(isSwitchOn(text)).toBe(on);
  });
});
