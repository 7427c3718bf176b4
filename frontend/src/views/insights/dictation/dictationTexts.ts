// The Dictation tab's texts and scales: the pace note, the length bands, the
// days-dictated aside and the placement of dictation moments.
import { countOf, insightCount } from '../../../format/insights';
import { dayMonth, secondsDate } from '../dates';
import type { InsightsRange } from '../periods';
import type { InsightsSnapshot } from '../snapshot';

export const LENGTH_BANDS = ['1-10', '11-25', '26-50', '51-100', '101-250', '251+'];

export function paceNote(range: InsightsRange, end: number): string {
  if (range === 'lastWeek' || range === 'lastMonth') return `13 weeks to ${dayMonth(secondsDate(end - 1))}`;
  return 'this week and the twelve before';
}

/** "12 of 30 · 3-day streak"; "3 of 12 months · 0-day streak". */
export function daysDictatedAside(s: InsightsSnapshot): string {
  const past = s.series.filter((e) => !e.future);
  const withWords = past.filter((e) => e.dictationWords > 0).length;
  const unit = s.unit === 'day' ? '' : ` ${s.unit}s`;
  return `${insightCount(withWords)} of ${insightCount(past.length)}${unit} · ${insightCount(s.dictation.currentStreakDays)}-day streak`;
}

// The moments chart runs from 7:00 at the top to 21:00 at the bottom.
export const MOMENT_HOURS = { from: 7, to: 21 };

/** A moment's place down the chart, 0..1. */
export function momentY(minuteOfDay: number): number {
  const hours = minuteOfDay / 60;
  return Math.min(1, Math.max(0, (hours - MOMENT_HOURS.from) / (MOMENT_HOURS.to - MOMENT_HOURS.from)));
}

/** A moment's dot diameter in pixels. */
export function momentSize(words: number, maxWords: number): number {
  return 4 + Math.sqrt(maxWords > 0 ? words / maxWords : 0) * 12;
}

/** The share of each of the top five applications, as whole percentages of their words. */
export function appShares(apps: readonly { words: number }[]): number[] {
  const total = apps.reduce((sum, a) => sum + a.words, 0);
  return apps.map((a) => (total > 0 ? Math.round((a.words / total) * 100) : 0));
}

export const bandTip = (band: string, count: number) => `${band} words · ${countOf(count, 'dictation')}`;
