// The line above the title: the state, the day and the time of the meeting,
// and where it was copied from.
//
//   eyebrowText(meeting, { now, syncedFrom })  // "Resuming · Today, … · 9:30 AM"
import { dayWord, longDate, time } from '../../../format';
import type { MeetingRow } from '../types';

export function stateLabel(state: string | null | undefined): string | null {
  switch (state) {
    case 'starting':
      return 'Starting';
    case 'restarting':
      return 'Resuming';
    case 'scheduled':
      return 'Scheduled';
    default:
      return null;
  }
}

export interface EyebrowFacts {
  /** Seconds since the epoch. */
  now: number;
  syncedFrom: string | null;
  locale?: string;
}

export function eyebrowText(meeting: Pick<MeetingRow, 'state' | 'startedAt'>, f: EyebrowFacts): string {
  const label = stateLabel(meeting.state);
  if (meeting.startedAt == null) return label ?? '';
  const start = meeting.startedAt;
  // One rule whatever the state, so the date does not change its words the
  // moment a recording ends: "Today" and "Tomorrow" whenever they are true.
  const word = dayWord(start, f.now);
  let text = label ? `${label} · ` : '';
  text += `${longDate(start, word ?? undefined, f.locale)} · ${time(start, f.locale)}`;
  if (f.syncedFrom) text += ` · From ${f.syncedFrom}`;
  return text;
}
