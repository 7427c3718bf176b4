// How the calendar link chip names times: the clock time on the recording's
// own day, else the long date and the clock time.
import { longDate, sameLocalDay, time } from '../../../format';

export function fullStart(t: number, locale?: string): string {
  return `${longDate(t, undefined, locale)} · ${time(t, locale)}`;
}

/** A time as seen from a recording that started at `recordingStart` (null: always the full form). */
export function startFromRecording(t: number, recordingStart: number | null, locale?: string): string {
  if (recordingStart !== null && sameLocalDay(new Date(t * 1000), new Date(recordingStart * 1000)))
    return time(t, locale);
  return fullStart(t, locale);
}
