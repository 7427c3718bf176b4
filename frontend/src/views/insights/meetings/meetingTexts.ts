// The Meetings tab's texts and scales: the size bands, the typical length and
// size notes, and the contribution scatter's maximum, ticks and legend.
import { countOf, insightCount, insightLength, insightShare } from '../../../format/insights';
import { aboveEqualShare } from '../chartMath';
import type { MeetingPoint, Percentiles } from '../snapshot';

export const SIZE_BANDS = ['1 person', '2 people', '3 to 4 people', '5 to 8 people', '9 or more', 'No one matched'];

/** The size bands listed: the last ("No one matched") only when it has meetings. */
export function sizeBandRows(counts: readonly number[]): { band: number; name: string; count: number }[] {
  return SIZE_BANDS.map((name, band) => ({ band, name, count: counts[band] ?? 0 })).filter(
    (row) => row.band < SIZE_BANDS.length - 1 || row.count > 0,
  );
}

export const typicalLengthNote = (length: Percentiles) => `Most run ${insightLength(length.p25)} to ${insightLength(length.p75)}`;

export function typicalSize(size: Percentiles | null): { value: string; unit?: string } {
  if (!size) return { value: 'None' };
  return { value: insightCount(size.p50), unit: Math.round(size.p50) === 1 ? 'person' : 'people' };
}

export const typicalSizeNote = (size: Percentiles) => `Most have ${insightCount(size.p25)} to ${insightCount(size.p75)} who spoke`;

export function contributionAside(shown: number, total: number): string {
  return total > shown ? `newest ${insightCount(shown)} of ${insightCount(total)}` : 'one dot per meeting';
}

export interface ContributionPlot {
  max: number;
  ticks: { value: number; text: string }[];
  above: number;
  below: number;
}

export function contributionPlot(points: readonly (MeetingPoint & { contribution: number })[]): ContributionPlot {
  const max = points.some((p) => p.contribution > 0.8) ? 1 : 0.8;
  const ticks = [0.2, 0.4, 0.6, 0.8, 1].filter((t) => t <= max + 1e-9).map((value) => ({ value, text: insightShare(value) }));
  const above = points.filter((p) => aboveEqualShare(p.contribution, p.people)).length;
  return { max, ticks, above, below: points.length - above };
}

export const LENGTH_TICKS = [
  { value: 30, text: '30m' },
  { value: 60, text: '1h' },
  { value: 90, text: '1h 30m' },
  { value: 120, text: '2h' },
];

export const lengthDetail = (p: MeetingPoint) => `${insightLength(p.endedAt - p.startedAt)}, ${countOf(p.people, 'person', 'people')}`;
