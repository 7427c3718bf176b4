// Numbers the meeting's transcript notes in timeline order, for the markers
// on lines and the notes tab's list. Every note attaches to a line: its own,
// else the latest line before it, else (for notes ahead of all lines) the
// first line.
import type { Id, NoteRecord } from '../types';
import type { TimelineItem } from '../transcript/layout';
import type { NumberedNote } from './useNotes';
import type { NoteNumbering } from './types';

const byTime = (a: NoteRecord, b: NoteRecord) => (a.startTime ?? 0) - (b.startTime ?? 0) || a.createdAt - b.createdAt;

export function numberNotes(items: readonly TimelineItem[]): NoteNumbering {
  // Only lines that get notes are kept: a live meeting numbers its whole
  // timeline again as lines arrive, and most lines have none.
  const perLine: { segmentId: Id; notes: NoteRecord[] }[] = [];
  let waiting: NoteRecord[] = [];
  // The latest line so far and its notes (none yet for most lines, and then nothing is allocated for it).
  let latestId: Id | null = null;
  let latestNotes: NoteRecord[] | null = null;
  const keep = () => {
    if (latestId !== null && latestNotes) perLine.push({ segmentId: latestId, notes: latestNotes });
  };
  for (const item of items) {
    if (item.kind === 'segment') {
      keep();
      latestNotes = waiting.length > 0 || item.notes.length > 0 ? [...waiting, ...item.notes] : null;
      latestId = item.line.id;
      if (waiting.length > 0) waiting = [];
    } else if (item.kind === 'note') {
      if (latestId !== null) (latestNotes ??= []).push(item.note);
      else waiting.push(item.note);
    }
  }
  keep();
  const byLine = new Map<Id, NumberedNote[]>();
  const list: NumberedNote[] = [];
  for (const { segmentId, notes } of perLine) {
    if (notes.length === 0) continue;
    const first = list.length + 1;
    const numbered = [...notes].sort(byTime).map((note, i) => ({ note, number: first + i, segmentId }));
    list.push(...numbered);
    byLine.set(segmentId, numbered);
  }
  return { byLine, list };
}

/** Whether two numberings give every note the same number on the same line. */
export function sameNumbering(a: NoteNumbering, b: NoteNumbering): boolean {
  if (a === b) return true;
  if (a.list.length !== b.list.length) return false;
  return a.list.every((n, i) => {
    const m = b.list[i]!;
    return n.note === m.note && n.number === m.number && n.segmentId === m.segmentId;
  });
}
