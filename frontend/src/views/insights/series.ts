// The period labels of a snapshot's series, for tooltips, titles and axes.
import { thinAxis } from './chartMath';
import { axisLabel, seriesLabel } from './dates';
import type { InsightsSnapshot } from './snapshot';

export const periodLabels = (s: InsightsSnapshot) => s.series.map((e) => seriesLabel(e.key, s.unit));

/** The axis labels to draw: each kept label with its place across the chart (0..1 at column centres). */
export function axisLabels(s: InsightsSnapshot, k?: number): { text: string; at: number }[] {
  const n = s.series.length;
  return thinAxis(n, k).map((i) => ({ text: axisLabel(s.series[i]!.key, s.unit, n), at: (i + 0.5) / n }));
}

/** "per day", "per week", "per month". */
export const perUnit = (s: InsightsSnapshot) => `per ${s.unit}`;
