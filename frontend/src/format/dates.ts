// Locale dates and times, date keys and time ranges. Times are seconds since the
// epoch; `locale` defaults to the user's (undefined lets Intl pick it).
//   shortDate(t) === '3 Mar 2026'; dateKey(t) === '2026-03-03'

const pad2 = (n: number) => String(n).padStart(2, '0');
const toDate = (t: number) => new Date(t * 1000);

export function startOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

export function sameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
  );
}

/** The local day `days` after the given one (calendar days, safe across DST). */
export function addDays(d: Date, days: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);
}

export function time(t: number, locale?: string): string {
  return toDate(t).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
}

export function shortDate(t: number, options: { omitYear?: boolean } = {}, locale?: string): string {
  return toDate(t).toLocaleDateString(locale, {
    day: 'numeric',
    month: 'short',
    ...(options.omitYear ? {} : { year: 'numeric' }),
  });
}

/** Long weekday, month, day and year; `weekdayWord` replaces the weekday part. */
export function longDate(t: number, weekdayWord?: string, locale?: string): string {
  const d = toDate(t);
  if (weekdayWord === undefined) {
    return d.toLocaleDateString(locale, {
      weekday: 'long',
      month: 'long',
      day: 'numeric',
      year: 'numeric',
    });
  }
  const parts = new Intl.DateTimeFormat(locale, {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    year: 'numeric',
  }).formatToParts(d);
  return parts.map((p) => (p.type === 'weekday' ? weekdayWord : p.value)).join('');
}

/** "Today" or "Tomorrow" for the current or next local day, else null. */
export function dayWord(t: number, now = Date.now() / 1000): string | null {
  const d = toDate(t);
  const today = toDate(now);
  if (sameLocalDay(d, today)) return 'Today';
  if (sameLocalDay(d, addDays(today, 1))) return 'Tomorrow';
  return null;
}

/** The local calendar day of a time as YYYY-MM-DD. */
export function dateKey(t: number): string {
  const d = toDate(t);
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** The local midnight of a key; null unless the text has exactly the key's shape. */
export function parseDateKey(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  const [y, mo, da] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(y, mo - 1, da);
  if (d.getFullYear() !== y || d.getMonth() !== mo - 1 || d.getDate() !== da) return null;
  return d;
}

/** Seconds since the epoch of a local date key and an HH:MM time; null unless both are whole and real. */
export function localDateTimeSeconds(date: string, time: string): number | null {
  const day = parseDateKey(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!day || !t) return null;
  const [h, mi] = [Number(t[1]), Number(t[2])];
  if (h > 23 || mi > 59) return null;
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, mi).getTime() / 1000;
}

/** The short date (with year) of a key; any other text comes back unchanged. */
export function dateOfKey(key: string, locale?: string): string {
  const d = parseDateKey(key);
  return d ? shortDate(d.getTime() / 1000, {}, locale) : key;
}

/** A meeting's span: the locale range on one day, else the end with its day. */
export function timeRange(start: number, end: number, locale?: string): string {
  const s = toDate(start);
  const e = toDate(end);
  const hm: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };
  if (sameLocalDay(s, e)) return new Intl.DateTimeFormat(locale, hm).formatRange(s, e);
  let endOptions: Intl.DateTimeFormatOptions;
  if (end - start < 7 * 86400) endOptions = { weekday: 'short', ...hm };
  else if (s.getFullYear() === e.getFullYear()) endOptions = { day: 'numeric', month: 'short', ...hm };
  else endOptions = { day: 'numeric', month: 'short', year: 'numeric', ...hm };
  return `${time(start, locale)} – ${e.toLocaleString(locale, endOptions)}`;
}
