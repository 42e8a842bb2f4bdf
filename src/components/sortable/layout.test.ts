import { describe, expect, it } from "vitest";
import { closestCentreIndex, rowOffsets, type Box } from "./layout";

const row = (top: number, height = 40): Box => ({ top, left: 0, width: 300, height });
// Four rows 40 high with 8 px between them.
const even = [row(0), row(48), row(96), row(144)];
// Rows of 40, 60 and 20 with gaps of 10 and 5.
const uneven = [row(0, 40), row(50, 60), row(115, 20)];

describe("closestCentreIndex", () => {
  it.each([
    ["the dragged row's own place", { x: 150, y: 20 }, 0],
    ["nearer the second centre than the first", { x: 150, y: 45 }, 1],
    ["past the last row", { x: 150, y: 400 }, 3],
    ["above the first row", { x: 150, y: -100 }, 0],
  ])("picks %s", (_case, point, expected) => {
    expect(closestCentreIndex(even, point)).toBe(expected);
  });

  it("finds nothing in an empty list", () => {
    expect(closestCentreIndex([], { x: 0, y: 0 })).toBe(-1);
  });
});

describe("rowOffsets", () => {
  it.each<[string, Box[], number, number, number[]]>([
    ["nothing moves when a row stays in place", even, 2, 2, [0, 0, 0, 0]],
    ["the last row up to the top pushes the others down", even, 3, 0, [48, 48, 48, -144]],
    ["the first row down to the third lifts the two it passes", even, 0, 2, [96, -48, -48, 0]],
    ["uneven rows keep the gaps between places", uneven, 0, 2, [95, -50, -45]],
    ["a short row moving up takes the first place", uneven, 2, 0, [30, 25, -115]],
  ])("%s", (_case, boxes, from, to, expected) => {
    expect(rowOffsets(boxes, from, to)).toEqual(expected);
  });
});
