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
  let latest: { segmentId: Id; notes: NoteRecord[] | null } | null = null;
  const keep = () => {
    if (latest?.notes) perLine.push({ segmentId: latest.segmentId, notes: latest.notes });
  };
  for (const item of items) {
    if (item.kind === 'segment') {
      keep();
      const notes = waiting.length > 0 || item.notes.length > 0 ? [...waiting, ...item.notes] : null;
      latest = { segmentId: item.line.id, notes };
      waiting = [];
    } else if (item.kind === 'note') {
      if (latest) (latest.notes ??= []).push(item.note);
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
