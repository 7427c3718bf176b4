// The day columns of day- and week-sized periods: which days they span, the
// hours they show, how each meeting block is shaded and which days are labelled.
//   dayLabelEvery(20) === 5; hourSpan([{ startedAt, endedAt }]) → { from: 8, to: 19 }
import { dateKey } from '../../format/dates';
import { addDaysTo, keyDate, secondsDate } from './dates';

export interface TimedMeeting {
  startedAt: number;
  endedAt: number;
}

const hourOf = (seconds: number) => {
  const d = secondsDate(seconds);
  return d.getHours() + d.getMinutes() / 60;
};

/** The hours shown, top to bottom: from min(8, earliest start) to max(19, latest end), within the day. */
export function hourSpan(meetings: readonly TimedMeeting[]): { from: number; to: number } {
  let from = 8;
  let to = 19;
  for (const m of meetings) {
    from = Math.min(from, Math.floor(hourOf(m.startedAt)));
    const endsNextDay = dateKey(m.endedAt) !== dateKey(m.startedAt);
    to = Math.max(to, endsNextDay ? 24 : Math.ceil(hourOf(m.endedAt)));
  }
  return { from: Math.max(0, from), to: Math.min(24, to) };
}

/** Every how many days a day is labelled. */
export function dayLabelEvery(days: number): number {
  if (days <= 14) return 1;
  return days <= 31 ? 5 : 14;
}

/** A meeting block's opacity by the user's share of it. */
export function blockOpacity(yourShare: number | null | undefined): number {
  return 0.35 + Math.min(1, Math.max(0, yourShare ?? 0) / 0.5) * 0.65;
}

/** The days from the first key to the last key, inclusive. */
export function daysBetween(firstKey: string, lastKey: string): string[] {
  const last = keyDate(lastKey);
  const days: string[] = [];
  for (let d = keyDate(firstKey); d <= last && days.length < 400; d = addDaysTo(d, 1)) days.push(dateKey(d.getTime() / 1000));
  return days;
}

/** A block's place in its column, in percent of the hours shown (at least `minHeight` high). */
export function blockPlace(meeting: TimedMeeting, span: { from: number; to: number }, minHeight: number) {
  const hours = span.to - span.from;
  const top = ((hourOf(meeting.startedAt) - span.from) / hours) * 100;
  const sameDay = dateKey(meeting.endedAt) === dateKey(meeting.startedAt);
  const end = sameDay ? hourOf(meeting.endedAt) : 24;
  const height = Math.max(minHeight, ((end - hourOf(meeting.startedAt)) / hours) * 100);
  return { top: Math.max(0, top), height };
}
