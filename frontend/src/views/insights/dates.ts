// The insights view's dates and times in British English form: date keys
// (YYYY-MM-DD, local days), period and axis labels, and 12-hour clock times.
//   seriesLabel('2025-03-05', 'day') === 'Wed 5 Mar'; clock12(570) === '9:30 AM'
import { parseDateKey } from '../../format/dates';

const LOCALE = 'en-GB';
const weekdayShort = new Intl.DateTimeFormat(LOCALE, { weekday: 'short' });
const monthShort = new Intl.DateTimeFormat(LOCALE, { month: 'short' });
const monthLong = new Intl.DateTimeFormat(LOCALE, { month: 'long' });

export type SeriesUnit = 'day' | 'week' | 'month';

/** The local midnight of a key; a key that is not a date reads as the epoch. */
export function keyDate(key: string): Date {
  return parseDateKey(key) ?? new Date(0);
}

export const secondsDate = (seconds: number) => new Date(seconds * 1000);

/** 5 Mar */
export const dayMonth = (d: Date) => `${d.getDate()} ${monthShort.format(d)}`;
/** Wed 5 Mar */
export const weekdayDayMonth = (d: Date) => `${weekdayShort.format(d)} ${dayMonth(d)}`;
/** Wed 5 Mar 2025 */
export const weekdayDayMonthYear = (d: Date) => `${weekdayDayMonth(d)} ${d.getFullYear()}`;
/** Wed 5 */
export const weekdayDay = (d: Date) => `${weekdayShort.format(d)} ${d.getDate()}`;
export const weekdayName = (d: Date) => weekdayShort.format(d);
export const monthName = (d: Date) => monthShort.format(d);

/** A period of the series as a heading: "March 2025", "Week of 3 Mar", "Wed 5 Mar". */
export function seriesLabel(key: string, unit: SeriesUnit): string {
  const d = keyDate(key);
  if (unit === 'month') return `${monthLong.format(d)} ${d.getFullYear()}`;
  if (unit === 'week') return `Week of ${dayMonth(d)}`;
  return weekdayDayMonth(d);
}

/** A period under a chart: "Mar"; "Wed" in a series of 7 or fewer days; else "5 Mar". */
export function axisLabel(key: string, unit: SeriesUnit, seriesLength: number): string {
  const d = keyDate(key);
  if (unit === 'month') return monthShort.format(d);
  if (unit === 'day' && seriesLength <= 7) return weekdayShort.format(d);
  return dayMonth(d);
}

/** A minute of the day on the 12-hour clock: "9:30 AM", "12:00 PM". */
export function clock12(minuteOfDay: number): string {
  const m = ((Math.round(minuteOfDay) % 1440) + 1440) % 1440;
  const hours = Math.floor(m / 60);
  const minutes = m % 60;
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${hour12}:${String(minutes).padStart(2, '0')} ${hours < 12 ? 'AM' : 'PM'}`;
}

/** An hour on the 12-hour clock without minutes: "8 AM", "12 PM". */
export function hour12(hour: number): string {
  const h = ((hour % 24) + 24) % 24;
  return `${h % 12 === 0 ? 12 : h % 12} ${h < 12 ? 'AM' : 'PM'}`;
}

/** 14:05 */
export function clock24(seconds: number): string {
  const d = secondsDate(seconds);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export const addDaysTo = (d: Date, days: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);

/** The Monday on or before the day. */
export function mondayOf(d: Date): Date {
  return addDaysTo(d, -((d.getDay() + 6) % 7));
}

