// The date filter's month: six weeks of day cells from the Sunday on or
// before the first of the month.
import { addDays, dateKey } from '../../format/dates';

export const WEEKDAY_INITIALS = ['S', 'M', 'T', 'W', 'T', 'F', 'S'] as const;
export const GRID_CELLS = 42;

export interface DayCell {
  key: string;
  day: number;
  inMonth: boolean;
}

/** The 42 days shown for a month (`month` 0–11). */
export function monthCells(year: number, month: number): DayCell[] {
  const first = new Date(year, month, 1);
  const start = addDays(first, -first.getDay());
  return Array.from({ length: GRID_CELLS }, (_, i) => {
    const d = addDays(start, i);
    return { key: dateKey(d.getTime() / 1000), day: d.getDate(), inMonth: d.getMonth() === month };
  });
}

export interface MonthRef {
  year: number;
  month: number;
}

export function shiftMonth({ year, month }: MonthRef, step: number): MonthRef {
  const d = new Date(year, month + step, 1);
  return { year: d.getFullYear(), month: d.getMonth() };
}

/** The month of a local date (a Date at that day). */
export const monthOf = (d: Date): MonthRef => ({ year: d.getFullYear(), month: d.getMonth() });

/** The month's long name and year in the user's locale. */
export const monthTitle = ({ year, month }: MonthRef, locale?: string) =>
  new Date(year, month, 1).toLocaleDateString(locale, { month: 'long', year: 'numeric' });
