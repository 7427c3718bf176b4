// The entries of a line's context menu for a target, in their order, each
// only where it applies.
import type { Id, TranscriptLine } from '../../types';
import type { MenuTarget } from './target';

/** A chapter closer than this to a line's start already covers it. */
export const CHAPTER_NEAR_SECONDS = 2;

export interface MenuEntry {
  label: string;
  run(): void;
}

export interface EntryContext {
  target: MenuTarget;
  /** The pane's lines by identifier. */
  lineOf(id: Id): TranscriptLine | undefined;
  /** The pane's lines in start-time order (for splitting before and after). */
  ordered: readonly TranscriptLine[];
  importantIds: ReadonlySet<Id>;
  withSpeaker: ReadonlySet<Id>;
  /** Absent: every line counts as saved. */
  saved?: ReadonlySet<Id>;
  chapterStarts: readonly number[];
  pendingSplitId?: Id | null;
  speakerAction(line: TranscriptLine): void;
  setImportant(lines: TranscriptLine[], value: boolean): void;
  addNote(line: TranscriptLine): void;
  /** Absent where the line has no editable text. */
  editText?: () => void;
  correct(): void;
  startChapterFor?(line: TranscriptLine): void;
  splitBefore?(line: TranscriptLine): void;
}

export function importanceLabel(count: number, mark: boolean): string {
  const verb = mark ? 'Mark' : 'Unmark';
  return count > 1 ? `${verb} ${count} utterances as important` : `${verb} as important`;
}

export function menuEntries(c: EntryContext): MenuEntry[] {
  const lines = c.target.segmentIds.map(c.lineOf).filter((l): l is TranscriptLine => l !== undefined);
  const clicked = c.lineOf(c.target.segmentId);
  const one = lines.length === 1 ? lines[0]! : null;
  const isSaved = (l: TranscriptLine) => !c.saved || c.saved.has(l.id);
  const allSaved = lines.length > 0 && lines.every(isSaved);
  const entries: MenuEntry[] = [];

  if (one) {
    const label = c.withSpeaker.has(one.id) ? 'Reassign speaker' : 'Assign a speaker';
    entries.push({ label, run: () => c.speakerAction(one) });
  }
  if (allSaved) {
    const mark = !lines.every((l) => c.importantIds.has(l.id));
    entries.push({ label: importanceLabel(lines.length, mark), run: () => c.setImportant(lines, mark) });
    if (clicked) entries.push({ label: 'Add note', run: () => c.addNote(clicked) });
  }
  if (one && c.editText) entries.push({ label: 'Edit text', run: c.editText });
  if (c.target.selection && allSaved) entries.push({ label: 'Correct to…', run: c.correct });
  if (one && isSaved(one)) {
    const start = one.startTime;
    const near = c.chapterStarts.some((t) => Math.abs(t - start) < CHAPTER_NEAR_SECONDS);
    const startChapter = c.startChapterFor;
    if (startChapter && !near) entries.push({ label: 'Start a chapter here', run: () => startChapter(one) });
    const split = c.splitBefore;
    if (split) {
      const at = c.ordered.findIndex((l) => l.id === one.id);
      const next = at >= 0 ? c.ordered[at + 1] : undefined;
      const ask = (line: TranscriptLine) => () => {
        if (c.pendingSplitId !== line.id) split(line);
      };
      if (at > 0) entries.push({ label: 'Split meeting before', run: ask(one) });
      if (next) entries.push({ label: 'Split meeting after', run: ask(next) });
    }
  }
  return entries;
}
