// The day heat map of month-sized periods: weeks as columns from Monday, each
// day's shade from the rank of its meeting time among all days with meetings.
//   heatLevel(1200, [600, 1200]) === 1
import { dateKey } from '../../format/dates';
import { addDaysTo, keyDate, mondayOf, secondsDate } from './dates';

export const HEAT_LEVELS = [0.18, 0.38, 0.6, 0.82, 1] as const;

/** The opacity of a day with `seconds` of meetings among all days' `values`. */
export function heatLevel(seconds: number, values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const at = sorted.findIndex((v) => v >= seconds);
  const index = at < 0 ? sorted.length - 1 : at;
  const q = index / Math.max(1, sorted.length - 1);
  return HEAT_LEVELS[Math.min(HEAT_LEVELS.length - 1, Math.floor(q * HEAT_LEVELS.length))]!;
}

export interface HeatCell {
  key: string;
  date: Date;
  /** Before the period starts: drawn blank. */
  blank: boolean;
  /** Before the first day of use: outlined. */
  beforeFirstUse: boolean;
  seconds: number;
  /** The accent opacity, or null for a day without meetings. */
  level: number | null;
}

export interface HeatWeek {
  monday: Date;
  /** The month name above this column, when it opens a month (or the grid). */
  month: boolean;
  days: HeatCell[];
}

export function heatGrid(options: {
  start: string;
  lastDay: string;
  firstDay: string | null;
  daySeconds: readonly { date: string; seconds: number }[];
}): HeatWeek[] {
  const start = keyDate(options.start);
  const last = keyDate(options.lastDay);
  const seconds = new Map(options.daySeconds.map((d) => [d.date, d.seconds]));
  const values = options.daySeconds.map((d) => d.seconds).filter((s) => s > 0);
  const weeks: HeatWeek[] = [];
  for (let monday = mondayOf(start); monday <= last; monday = addDaysTo(monday, 7)) {
    const days: HeatCell[] = [];
    for (let i = 0; i < 7; i++) {
      const date = addDaysTo(monday, i);
      const key = dateKey(date.getTime() / 1000);
      const s = seconds.get(key) ?? 0;
      days.push({
        key,
        date,
        blank: date < start || date > last,
        beforeFirstUse: options.firstDay !== null && key < options.firstDay,
        seconds: s,
        level: s > 0 ? heatLevel(s, values) : null,
      });
    }
    weeks.push({ monday, month: weeks.length === 0 || monday.getDate() <= 7, days });
  }
  return weeks;
}

/** Where the heat map starts: the first day of use for "allTime", else the first period. */
export function heatStart(range: string, firstDay: string | null, firstKey: string | undefined, start: number): string {
  if (range === 'allTime' && firstDay) return firstDay;
  return firstKey ?? dateKey(secondsDate(start).getTime() / 1000);
}
