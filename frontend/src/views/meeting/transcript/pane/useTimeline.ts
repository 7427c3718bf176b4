// The pane's timeline and its note numbering. The timeline is kept on the
// committed lines: a change of the pending lines alone merges them into the
// kept timeline instead of building the whole meeting again; newly
// committed lines after the last ones are merged into it too, and edited
// lines that kept their place are swapped in.
import { useMemo, useRef, useState } from 'react';
import { numberNotes, sameNumbering } from '../../notes/numbering';
import type { NoteNumbering } from '../../notes/types';
import type { NoteRecord, Screenshot, TranscriptLine } from '../../types';
import type { TimelineItem } from '../layout';
import { createIncrementalFilter } from '../incremental';
import { anchorNotes, buildTimeline, extendsLines, isPendingLine, mergeLines, replaceLines, type AnchoredNotes } from '../timeline';

const NO_NUMBERING: NoteNumbering = { byLine: new Map(), list: [] };

const isCommittedLine = (line: TranscriptLine) => !isPendingLine(line);

export function useTimeline(
  lines: readonly TranscriptLine[],
  notes: readonly NoteRecord[],
  screenshots: readonly Screenshot[],
): { items: TimelineItem[]; numbering: NoteNumbering } {
  // The committed list stays the same array while only pending lines change.
  const [split] = useState(() => ({ committed: createIncrementalFilter<TranscriptLine>(), pending: createIncrementalFilter<TranscriptLine>() }));
  const committed = useMemo(() => split.committed(lines, [], isCommittedLine), [split, lines]);
  const pending = useMemo(() => split.pending(lines, [], isPendingLine), [split, lines]);
  const anchored = useMemo(() => anchorNotes(notes), [notes]);
  const built = useRef<Built | null>(null);
  const base = useMemo(() => {
    const next = extendBase(built.current, committed, notes, screenshots, anchored) ?? buildTimeline(committed, notes, screenshots);
    built.current = { committed, notes, screenshots, items: next };
    return next;
  }, [committed, notes, screenshots, anchored]);
  const items = useMemo(() => mergeLines(base, pending, lines, anchored), [base, pending, lines, anchored]);
  // Numbered over the whole timeline: a note attaches to the latest line
  // before it, which may be a pending one. Words on a pending line leave the
  // items as they are, so they number nothing again. A numbering that came
  // out the same is the previous object, so the markers and the notes tab
  // keep theirs while lines arrive.
  const numbered = useRef<NoteNumbering | null>(null);
  const numbering = useMemo(() => {
    // Without notes there is nothing to number: no walk over the meeting's lines.
    const next = notes.length === 0 ? NO_NUMBERING : numberNotes(items);
    if (numbered.current && sameNumbering(numbered.current, next)) return numbered.current;
    return (numbered.current = next);
  }, [notes, items]);
  return { items, numbering };
}

interface Built {
  committed: readonly TranscriptLine[];
  notes: readonly NoteRecord[];
  screenshots: readonly Screenshot[];
  items: TimelineItem[];
}

/** The kept timeline with lines committed since merged in or edited lines swapped in, when that is all that changed. */
function extendBase(
  built: Built | null,
  committed: readonly TranscriptLine[],
  notes: readonly NoteRecord[],
  screenshots: readonly Screenshot[],
  anchored: AnchoredNotes,
): TimelineItem[] | null {
  if (!built || built.notes !== notes || built.screenshots !== screenshots) return null;
  if (extendsLines(built.committed, committed))
    return mergeLines(built.items, committed.slice(built.committed.length), committed, anchored);
  return replaceLines(built.items, built.committed, committed);
}
