// The times a transcript shows: wall clock from the meeting's start, or the
// offset into the recording when the meeting has no start (an import).
import { meetingClock, offset } from '../../../format/durations';
import type { MeetingRow } from '../types';

/** The wall-clock origin: the start, except for a meeting imported from a file. */
export const meetingStartOf = (meeting: MeetingRow | null): number | null =>
  meeting && meeting.source !== 'imported' ? meeting.startedAt : null;

/** A row's time: "HH:MM" from the start, or the relative "+MM:SS" (asked for, or without a start). */
export function rowTime(seconds: number, meetingStart: number | null, relative = false): string {
  return meetingStart === null || relative ? offset(seconds) : meetingClock(meetingStart, seconds);
}

/** The prose gutter's time: as a row's, with seconds on the wall clock. */
export function gutterTime(seconds: number, meetingStart: number | null): string {
  return meetingStart === null ? offset(seconds) : meetingClock(meetingStart, seconds, true);
}
