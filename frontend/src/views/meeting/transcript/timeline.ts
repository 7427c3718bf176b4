// One time-ordered timeline of the meeting: lines with their anchored notes,
// unanchored notes and screenshots. Lines are listed first, then notes, then
// screenshots, and the sort is stable, so at equal times that order holds.
import type { Id, NoteRecord, Screenshot, TranscriptLine } from '../types';
import type { TimelineItem } from './layout';

export function buildTimeline(
  lines: readonly TranscriptLine[],
  notes: readonly NoteRecord[],
  screenshots: readonly Screenshot[],
): TimelineItem[] {
  const anchored = new Map<Id, NoteRecord[]>();
  const loose: NoteRecord[] = [];
  for (const note of notes) {
    if (note.segmentId) {
      const list = anchored.get(note.segmentId);
      if (list) list.push(note);
      else anchored.set(note.segmentId, [note]);
    } else if (note.startTime != null) loose.push(note);
  }
  const items: TimelineItem[] = [
    ...lines.map((line): TimelineItem => ({ kind: 'segment', key: `s:${line.id}`, time: line.startTime, line, notes: anchored.get(line.id) ?? noNotes })),
    ...loose.map((note): TimelineItem => ({ kind: 'note', key: `n:${note.id}`, time: note.startTime ?? 0, note })),
    ...screenshots.map((screenshot): TimelineItem => ({ kind: 'screenshot', key: `p:${screenshot.id}`, time: screenshot.startTime, screenshot })),
  ];
  return items.sort((a, b) => a.time - b.time);
}

const noNotes: NoteRecord[] = [];

/** A live line without text is not drawn and takes no room. */
export const isHiddenLine = (line: TranscriptLine) => !!line.state && line.state !== 'committed' && line.text.trim() === '';
