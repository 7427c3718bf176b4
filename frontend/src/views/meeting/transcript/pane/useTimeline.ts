// The pane's timeline and its note numbering. The timeline is kept on the
// committed lines: a change of the pending lines alone merges them into the
// kept timeline instead of building the whole meeting again; newly
// committed lines after the last ones are merged into it too, and edited
// lines that kept their place are swapped in.
import { useMemo, useRef } from 'react';
import { numberNotes } from '../../notes/numbering';
import type { NoteNumbering } from '../../notes/types';
import type { NoteRecord, Screenshot, TranscriptLine } from '../../types';
import type { TimelineItem } from '../layout';
import { anchorNotes, buildTimeline, extendsLines, mergeLines, replaceLines, splitLines, type AnchoredNotes } from '../timeline';

export function useTimeline(
  lines: readonly TranscriptLine[],
  notes: readonly NoteRecord[],
  screenshots: readonly Screenshot[],
): { items: TimelineItem[]; numbering: NoteNumbering } {
  const kept = useRef<TranscriptLine[]>([]);
  const { committed, pending } = useMemo(() => {
    const parts = splitLines(lines, kept.current);
    kept.current = parts.committed;
    return parts;
  }, [lines]);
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
  // items as they are, so they number nothing again.
  const numbering = useMemo(() => numberNotes(items), [items]);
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
