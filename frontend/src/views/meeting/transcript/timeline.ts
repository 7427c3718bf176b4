// One time-ordered timeline of the meeting: lines with their anchored notes,
// unanchored notes and screenshots. Lines are listed first, then notes, then
// screenshots, and the sort is stable, so at equal times that order holds.
//
// While a meeting is recorded, only its pending lines change many times a
// second: the timeline of the committed lines is kept and the pending lines
// are merged into it (`mergeLines`); lines committed after the
// last ones are merged the same way. Either gives the timeline built whole.
import { keptThen, sharedPrefix } from '../../../stores/listLineage';
import type { Id, NoteRecord, Screenshot, TranscriptLine } from '../types';
import type { TimelineItem } from './layout';

export type AnchoredNotes = ReadonlyMap<Id, NoteRecord[]>;

/** Notes by the line they are anchored to. */
export function anchorNotes(notes: readonly NoteRecord[]): AnchoredNotes {
  const anchored = new Map<Id, NoteRecord[]>();
  for (const note of notes) {
    if (!note.segmentId) continue;
    const list = anchored.get(note.segmentId);
    if (list) list.push(note);
    else anchored.set(note.segmentId, [note]);
  }
  return anchored;
}

const segmentItem = (line: TranscriptLine, anchored: AnchoredNotes): TimelineItem => ({
  kind: 'segment',
  key: `s:${line.id}`,
  time: line.startTime,
  line,
  notes: anchored.get(line.id) ?? noNotes,
});

export function buildTimeline(
  lines: readonly TranscriptLine[],
  notes: readonly NoteRecord[],
  screenshots: readonly Screenshot[],
): TimelineItem[] {
  const anchored = anchorNotes(notes);
  const loose = notes.filter((note) => !note.segmentId && note.startTime != null);
  const items: TimelineItem[] = [
    ...lines.map((line) => segmentItem(line, anchored)),
    ...loose.map((note): TimelineItem => ({ kind: 'note', key: `n:${note.id}`, time: note.startTime ?? 0, note })),
    ...screenshots.map((screenshot): TimelineItem => ({ kind: 'screenshot', key: `p:${screenshot.id}`, time: screenshot.startTime, screenshot })),
  ];
  return items.sort((a, b) => a.time - b.time);
}

const noNotes: NoteRecord[] = [];

export const isPendingLine = (line: TranscriptLine) => !!line.state && line.state !== 'committed';

/** A live line without text (its own, or the live text given) is not drawn and takes no room. */
export const isHiddenLine = (line: TranscriptLine, text = line.text) => isPendingLine(line) && text.trim() === '';

/**
 * A timeline with more of `lines` merged in at their times. At an equal time
 * a line comes before notes and screenshots, and lines keep their order in
 * `lines` (looked up only on such a tie).
 */
export function mergeLines(
  base: readonly TimelineItem[],
  pending: readonly TranscriptLine[],
  lines: readonly TranscriptLine[],
  anchored: AnchoredNotes,
): TimelineItem[] {
  if (pending.length === 0) return base as TimelineItem[];
  const extra = pending.map((line) => segmentItem(line, anchored)).sort((a, b) => a.time - b.time);
  const order = (item: TimelineItem) => (item.kind === 'segment' ? lines.indexOf(item.line) : -1);
  // Whether the pending item goes before the base item.
  const before = (x: TimelineItem, b: TimelineItem) =>
    x.time !== b.time ? x.time < b.time : b.kind !== 'segment' || order(x) < order(b);
  // Where the first line goes in: the timeline is the base up to there, and
  // the rest (the end of the meeting, as lines arrive) is merged after it.
  let firstAt = -1;
  const tail: TimelineItem[] = [];
  let from = 0;
  for (const x of extra) {
    // The first base item at or after `from` that the pending item goes before.
    let lo = from;
    let hi = base.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (before(x, base[mid]!)) hi = mid;
      else lo = mid + 1;
    }
    if (firstAt < 0) firstAt = lo;
    else for (let i = from; i < lo; i++) tail.push(base[i]!);
    tail.push(x);
    from = lo;
  }
  for (let i = from; i < base.length; i++) tail.push(base[i]!);
  return keptThen(base, firstAt, tail);
}

/** Whether `lines` is `previous` with lines added after its last one. */
export function extendsLines(previous: readonly TranscriptLine[], lines: readonly TranscriptLine[]): boolean {
  if (previous.length === 0 || lines.length <= previous.length) return false;
  return sharedPrefix(previous, lines) === previous.length;
}

/**
 * The timeline with changed lines swapped in, when `lines` holds the same
 * lines as `previous` in the same order and at the same times (text or
 * speaker edits); null otherwise.
 */
export function replaceLines(
  base: readonly TimelineItem[],
  previous: readonly TranscriptLine[],
  lines: readonly TranscriptLine[],
): TimelineItem[] | null {
  if (lines.length !== previous.length) return null;
  const changed = new Map<Id, TranscriptLine>();
  for (let i = 0; i < lines.length; i++) {
    const now = lines[i]!;
    const was = previous[i]!;
    if (now === was) continue;
    if (now.id !== was.id || now.startTime !== was.startTime) return null;
    changed.set(now.id, now);
  }
  if (changed.size === 0) return base as TimelineItem[];
  return base.map((item) => {
    const line = item.kind === 'segment' ? changed.get(item.line.id) : undefined;
    return line && item.kind === 'segment' ? { ...item, line } : item;
  });
}
