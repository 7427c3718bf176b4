// Reads the answer of `db_fetch_meeting_insights` into the figures the tab
// draws; a field of the wrong kind reads as absent rather than as a number.
import { isRecord, num, str } from '../../../stores/backend';

export interface PersonFigures {
  speakerId: string;
  label: string | null;
  color: unknown;
  words: number;
  turns: number;
  averageTurnSeconds: number;
  longestTurnSeconds: number;
  questions: number;
  wordsPerMinute: number | null;
}

export interface MeetingFigures {
  lengthSeconds: number;
  words: number;
  wordsPerMinute: number | null;
  people: number;
  notMatchedShare: number | null;
  yourShare: number | null;
  typical: { lengthSeconds: number | null; yourShare: number | null } | null;
  peopleRows: PersonFigures[];
  notMatched: { seconds: number; utterances: number; words: number } | null;
}

const zero = (v: unknown) => num(v) ?? 0;

function person(row: unknown): PersonFigures | null {
  if (!isRecord(row)) return null;
  return {
    speakerId: str(row.speakerId) ?? '',
    label: str(row.label),
    color: row.color ?? null,
    words: zero(row.words),
    turns: zero(row.turns),
    averageTurnSeconds: zero(row.averageTurnSeconds),
    longestTurnSeconds: zero(row.longestTurnSeconds),
    questions: zero(row.questions),
    wordsPerMinute: num(row.wordsPerMinute),
  };
}

/** Null when nothing was said (the back end's null, or anything that is not a record). */
export function readMeetingFigures(value: unknown): MeetingFigures | null {
  if (!isRecord(value)) return null;
  const typical = isRecord(value.typical)
    ? { lengthSeconds: num(value.typical.lengthSeconds), yourShare: num(value.typical.yourShare) }
    : null;
  const nm = value.notMatched;
  return {
    lengthSeconds: zero(value.lengthSeconds),
    words: zero(value.words),
    wordsPerMinute: num(value.wordsPerMinute),
    people: zero(value.people),
    notMatchedShare: num(value.notMatchedShare),
    yourShare: num(value.yourShare),
    typical,
    peopleRows: (Array.isArray(value.peopleRows) ? value.peopleRows : [])
      .map(person)
      .filter((p): p is PersonFigures => p !== null),
    notMatched: isRecord(nm) ? { seconds: zero(nm.seconds), utterances: zero(nm.utterances), words: zero(nm.words) } : null,
  };
}
