// The prose layout's items: the timeline's lines gathered into paragraphs
// (a pause of 3 s starts a new one), each paragraph's notes numbered as
// footnotes, and standalone notes and screenshots between them.
//   const items = proseItems(timeline, liveTextOf);
import type { Id, NoteRecord, Screenshot } from '../../types';
import type { LiveText, TimelineItem } from '../layout';
import { lineRun, rearrange, type Run } from './runs';

export const PARAGRAPH_PAUSE_SECONDS = 3;

export interface Footnote {
  note: NoteRecord;
  number: number;
  /** The run the note's number follows. */
  runKey: string;
}

export type ProseItem =
  | { kind: 'paragraph'; key: string; runs: Run[]; notes: Footnote[] }
  | { kind: 'note'; key: string; note: NoteRecord }
  | { kind: 'screenshot'; key: string; screenshot: Screenshot };

interface Draft {
  kind: 'draft';
  runs: Run[];
  notes: NoteRecord[];
  latestEnd: number;
}

/** The run a note's number follows. */
export function noteRun(runs: Run[], note: NoteRecord): number {
  const t = note.startTime ?? 0;
  for (let i = runs.length - 1; i >= 0; i--) if (note.segmentId !== null && runs[i]!.segmentId === note.segmentId) return i;
  const containing = runs.findIndex((r) => r.startTime <= t && t <= r.endTime);
  if (containing >= 0) return containing;
  for (let i = runs.length - 1; i >= 0; i--) if (runs[i]!.startTime <= t) return i;
  return 0;
}

export function proseItems(timeline: TimelineItem[], liveTextOf?: (id: Id) => LiveText | undefined): ProseItem[] {
  const items: (ProseItem | Draft)[] = [];
  let current: Draft | null = null;
  for (const item of timeline) {
    if (item.kind === 'note') {
      if (current) current.notes.push(item.note);
      else items.push({ kind: 'note', key: `note-${item.note.id}`, note: item.note });
    } else if (item.kind === 'screenshot') {
      items.push({ kind: 'screenshot', key: `screenshot-${item.screenshot.id}`, screenshot: item.screenshot });
      current = null;
    } else {
      const run = lineRun(item.line, liveTextOf?.(item.line.id));
      if (run.text.trim() === '') continue;
      if (!current || run.startTime >= current.latestEnd + PARAGRAPH_PAUSE_SECONDS) {
        current = { kind: 'draft', runs: [], notes: [], latestEnd: -Infinity };
        items.push(current);
      }
      current.runs.push(run);
      current.notes.push(...item.notes);
      current.latestEnd = Math.max(current.latestEnd, run.open ? Infinity : run.endTime);
    }
  }
  let number = 0;
  return items.map((it): ProseItem => {
    if (it.kind !== 'draft') return it;
    const runs = rearrange(it.runs);
    const notes = it.notes
      .map((note) => ({ note, at: noteRun(runs, note) }))
      .sort((a, b) => a.at - b.at || (a.note.startTime ?? 0) - (b.note.startTime ?? 0))
      .map(({ note, at }) => ({ note, number: ++number, runKey: runs[at]!.runKey }));
    return { kind: 'paragraph', key: `para-${it.runs[0]!.segmentId}`, runs, notes };
  });
}
