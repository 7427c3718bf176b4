// The entries of the timeline's context menu for a time, each only where it applies.
import { MIN_CHAPTER_GAP, type DecoratedChapter } from './chapterRules';

export type TimelineMenuEntry =
  | { kind: 'play'; label: 'Play from here'; at: number }
  | { kind: 'split'; label: 'Split meeting here'; segmentId: string; at: number }
  | { kind: 'chapter'; label: 'Start a chapter here'; at: number };

export interface TimelineMenuInput {
  at: number;
  playable: boolean;
  canSplit: boolean;
  /** Committed lines; any order. */
  segments: readonly { id: string; startTime: number }[];
  /** Whether the chapter editor takes new chapters. */
  canAddChapter: boolean;
  chapters: readonly DecoratedChapter[];
}

export function timelineMenuEntries({ at, playable, canSplit, segments, canAddChapter, chapters }: TimelineMenuInput): TimelineMenuEntry[] {
  const entries: TimelineMenuEntry[] = [];
  if (playable) entries.push({ kind: 'play', label: 'Play from here', at });
  if (canSplit) {
    // The first line cannot begin a second half: the first half would be empty.
    const later = [...segments].sort((a, b) => a.startTime - b.startTime).slice(1).find((s) => s.startTime >= at);
    if (later) entries.push({ kind: 'split', label: 'Split meeting here', segmentId: later.id, at: later.startTime });
  }
  const second = Math.floor(at);
  if (canAddChapter && !chapters.some((c) => Math.abs(c.atSeconds - second) < MIN_CHAPTER_GAP)) {
    entries.push({ kind: 'chapter', label: 'Start a chapter here', at: second });
  }
  return entries;
}
