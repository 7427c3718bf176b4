// The arithmetic of the insights charts, kept apart from drawing: bar and
// column heights, the dot line, axis thinning, tooltip alignment, the
// scatter's scales and jitter, the density curve and the week grid's shade.
//   thinAxis(30) → [0, 6, 12, 17, 23, 29]; jitter(0) ≈ -1.03

/** A stat card bar's height in percent: at least 6 % when above 0, else none. */
export function barHeight(value: number, max: number): number {
  if (!(value > 0) || !(max > 0)) return 0;
  return Math.max(6, (value / max) * 100);
}

/** A column's height in percent: at least 3 % when above 0; the maximum counts as at least 1. */
export function columnHeight(value: number, max: number): number {
  if (!(value > 0)) return 0;
  return Math.max(3, (value / Math.max(1, max)) * 100);
}

/** The vertical place (percent from the top) of each dot of a dot line; null stays a gap. */
export function dotPlaces(values: readonly (number | null)[]): { y: (number | null)[]; average: number | null } {
  const known = values.filter((v): v is number => v !== null && Number.isFinite(v));
  if (known.length === 0) return { y: values.map(() => null), average: null };
  const min = Math.min(...known);
  const max = Math.max(...known);
  const span = Math.max(Math.abs(max) * 0.1, max - min, 0.000000001);
  const place = (v: number) => 90 - ((v - min) / span) * 80;
  const average = known.length >= 2 ? place(known.reduce((a, b) => a + b, 0) / known.length) : null;
  return { y: values.map((v) => (v === null || !Number.isFinite(v) ? null : place(v))), average };
}

/** The indices of the axis labels kept of `n`: at most k, evenly spread (k 7 for up to 7 periods, else 6). */
export function thinAxis(n: number, k = n <= 7 ? 7 : 6): number[] {
  if (n <= 0) return [];
  if (n <= k) return Array.from({ length: n }, (_, i) => i);
  const picked = Array.from({ length: k }, (_, i) => Math.round((i * (n - 1)) / (k - 1)));
  return [...new Set(picked)];
}

/** How a chart tooltip lines up with the pointed spot (a fraction of the width). */
export function tooltipAlign(fraction: number): 'start' | 'end' | 'center' {
  if (fraction > 0.7) return 'end';
  if (fraction < 0.3) return 'start';
  return 'center';
}

// The scatter's plot inside its 500 × 250 view box.
export const SCATTER = { width: 500, height: 250, left: 46, plotWidth: 440, top: 12, plotHeight: 198, maxPeople: 14 };

/** The x of a number of people on the scatter's log scale; `fromTwo` starts the axis at two people. */
export function scatterX(people: number, fromTwo: boolean): number {
  const low = Math.log2(0.8 * (fromTwo ? 2 : 1));
  const high = Math.log2(SCATTER.maxPeople);
  const p = Math.max(Math.min(SCATTER.maxPeople, people), 0.8 * (fromTwo ? 2 : 1));
  return SCATTER.left + ((Math.log2(p) - low) / (high - low)) * SCATTER.plotWidth;
}

export const scatterTicks = (fromTwo: boolean) => (fromTwo ? [2, 3, 4, 6, 8, 12] : [1, 2, 3, 4, 6, 8, 12]);

/** The fixed sideways nudge of a dot, from its meeting's start time (seconds). */
export function jitter(startedAt: number): number {
  return ((((startedAt * 9301 + 49297) % 233280) + 233280) % 233280 / 233280 - 0.5) * 14;
}

/** The y of a value on the scatter's linear scale from 0 to `max` (above it sits at the top). */
export function scatterY(value: number, max: number): number {
  const v = Math.max(0, Math.min(value, max));
  return SCATTER.top + SCATTER.plotHeight - (max > 0 ? v / max : 0) * SCATTER.plotHeight;
}

/** Whether a meeting's contribution is above an equal share of the people who spoke. */
export const aboveEqualShare = (contribution: number, people: number) => people > 0 && contribution > 1 / people;

// The density chart's plot inside its 380 × 150 view box.
export const DENSITY = { width: 380, height: 150, left: 8, plotWidth: 364, top: 8, plotHeight: 120, maxMinutes: 120 };

export const densityX = (minutes: number) =>
  DENSITY.left + (Math.min(Math.max(minutes, 0), DENSITY.maxMinutes) / DENSITY.maxMinutes) * DENSITY.plotWidth;

/** The density values (evenly spaced over 0 to 120 minutes) as points of the line. */
export function densityPoints(values: readonly number[]): [number, number][] {
  const max = Math.max(0, ...values);
  const step = values.length > 1 ? DENSITY.maxMinutes / (values.length - 1) : 0;
  return values.map((v, i) => [
    densityX(i * step),
    DENSITY.top + DENSITY.plotHeight - (max > 0 ? v / max : 0) * DENSITY.plotHeight,
  ]);
}

/** A week-grid cell's accent opacity, or null for an empty cell. */
export function weekCellOpacity(count: number, max: number): number | null {
  if (!(count > 0) || !(max > 0)) return null;
  return 0.18 + (count / max) * 0.82;
}

/** The partner line's opacity for a number of shared meetings. */
export const partnerOpacity = (shared: number) => 0.25 + Math.min(0.6, 0.1 * shared);
