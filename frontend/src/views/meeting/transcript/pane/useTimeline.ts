// The pane's timeline and note numbering, kept on the committed lines: a
// change of the pending lines alone merges them into the kept timeline
// instead of building and numbering the whole meeting again.
import { useMemo, useRef } from 'react';
import { numberNotes, type NoteNumbering } from '../../notes/numbering';
import type { NoteRecord, Screenshot, TranscriptLine } from '../../types';
import type { TimelineItem } from '../layout';
import { anchorNotes, buildTimeline, mergePending, splitLines } from '../timeline';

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
  const base = useMemo(() => buildTimeline(committed, notes, screenshots), [committed, notes, screenshots]);
  const anchored = useMemo(() => anchorNotes(notes), [notes]);
  const items = useMemo(() => mergePending(base, pending, lines, anchored), [base, pending, lines, anchored]);
  // Notes are numbered in timeline order; pending lines rarely carry one, and
  // then the committed timeline numbers them all.
  const pendingNoted = pending.some((l) => anchored.has(l.id));
  const baseNumbering = useMemo(() => numberNotes(base), [base]);
  const fullNumbering = useMemo(() => (pendingNoted ? numberNotes(items) : null), [pendingNoted, items]);
  return { items, numbering: fullNumbering ?? baseNumbering };
}
