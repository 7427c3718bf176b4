// The promote dialog's date (YYYY-MM-DD) and time (HH:MM) fields in local
// time, and back to seconds since the epoch.
//   fieldsToSeconds(localFields(t).date, localFields(t).time)

import { dateKey } from '../../format/dates';
import { wallClock } from '../../format/durations';

export function localFields(seconds: number): { date: string; time: string } {
  return { date: dateKey(seconds), time: wallClock(seconds) };
}

/** Seconds since the epoch of the local date and time; null unless both fields are whole. */
export function fieldsToSeconds(date: string, time: string): number | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  const [y, mo, da, h, mi] = [Number(d[1]), Number(d[2]), Number(d[3]), Number(t[1]), Number(t[2])];
  if (h > 23 || mi > 59) return null;
  const at = new Date(y, mo - 1, da, h, mi);
  if (at.getFullYear() !== y || at.getMonth() !== mo - 1 || at.getDate() !== da) return null;
  return at.getTime() / 1000;
}
