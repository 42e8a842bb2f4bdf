// One figure of a benchmark: printed as a line for the person running it, and, when
// VELMORA_BENCH_FIGURES names a file, appended to it as one JSON line for bench/all.mjs's table.
//
//   report({ id, label, unit, p50, p95, goal: { max, of } })   a figure that varies
//   report({ id, label, unit, p50, p99, goal: { max, of } })   one whose tail is its goal
//   report({ id, label, unit, value, goal })                   a single reading
//
// `goal.max` is the bound the figure must stay under, checked against `goal.of` ("p50", "p95",
// "p99" or "value"); a figure without a goal is reported for information. A figure measured
// beside a floor of its stack carries `floor: { label, value }`, and `floor.others`, the same
// figure of further floors shown beside it ([{ label, value }]); its goal is then `goal.ratio`,
// the most the figure may be as a multiple of the floor ("at most").
import { appendFileSync } from "node:fs";

// The value at fraction p (0 to 100) of the sorted samples, nearest rank.
export function percentile(samples, p) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// The figure as a multiple of its floor, when it has one.
export function ratio(figure) {
  const measured = figure[figure.goal?.of ?? (figure.value !== undefined ? "value" : "p50")];
  if (!figure.floor?.value || measured === undefined) return undefined;
  return measured / figure.floor.value;
}

export function verdict(figure) {
  if (!figure.goal) return "";
  if (figure.goal.ratio !== undefined) {
    const r = ratio(figure);
    if (r === undefined) return "";
    return r <= figure.goal.ratio ? "ok" : "MISSED";
  }
  const measured = figure[figure.goal.of ?? "p50"];
  if (measured === undefined) return "";
  return measured < figure.goal.max ? "ok" : "MISSED";
}

export function formatNumber(number, unit) {
  if (number === undefined || number === null) return "—";
  const digits = Math.abs(number) >= 1000 ? 0 : Math.abs(number) >= 10 ? 1 : 2;
  return `${number.toFixed(digits)} ${unit}`;
}

export function goalText(figure) {
  if (!figure.goal) return "—";
  if (figure.goal.ratio !== undefined) return `${figure.goal.of ?? "p50"} ≤ ${figure.goal.ratio} × floor`;
  return `${figure.goal.of ?? "p50"} < ${formatNumber(figure.goal.max, figure.unit)}`;
}

// The second reading of a varying figure: its p95, or its p99 where that is what it gives.
export function tailText(figure) {
  return figure.p99 !== undefined
    ? `p99 ${formatNumber(figure.p99, figure.unit)}`
    : `p95 ${formatNumber(figure.p95, figure.unit)}`;
}

export function floorText(figure) {
  if (!figure.floor) return "—";
  const others = (figure.floor.others ?? []).map((o) => `; ${o.label} ${formatNumber(o.value, figure.unit)}`);
  return `${formatNumber(figure.floor.value, figure.unit)} (${figure.floor.label}${others.join("")})`;
}

export function report(figure) {
  const reading =
    figure.value !== undefined
      ? formatNumber(figure.value, figure.unit)
      : `p50 ${formatNumber(figure.p50, figure.unit)}, ${tailText(figure)}`;
  const samples = figure.samples ? ` over ${figure.samples}` : "";
  const floor = figure.floor ? `, floor ${floorText(figure)}, ratio ${ratio(figure)?.toFixed(2) ?? "—"}` : "";
  const goal = figure.goal ? ` (goal ${goalText(figure)}) ${verdict(figure)}` : "";
  console.log(`${figure.label}: ${reading}${samples}${floor}${goal}`);
  if (process.env.VELMORA_BENCH_FIGURES) {
    appendFileSync(process.env.VELMORA_BENCH_FIGURES, `${JSON.stringify(figure)}\n`);
  }
}
