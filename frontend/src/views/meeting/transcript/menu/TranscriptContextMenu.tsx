// A line's context menu: speaker changes, copying, notes, chapters, splitting
// and corrections that teach the vocabulary.
import type { Id, TranscriptLine } from '../../types';

export interface TranscriptMenuConfig {
  meetingId: Id;
  /** A selector of the pane's root (for the selection the menu acts on). */
  root: string;
  importantIds: ReadonlySet<Id>;
  annotate(line: TranscriptLine, field: 'important', value: boolean): void;
  addNote(line: TranscriptLine): void;
  editUtterance?(runKey: string): void;
  speakerAction(line: TranscriptLine): void;
  withSpeaker: ReadonlySet<Id>;
  saved?: ReadonlySet<Id>;
  onCorrected?(changes: { segmentId: Id; text: string; wordTimings: string | null }[]): void;
  startChapterFor?(line: TranscriptLine): void;
  splitPointsFor?(line: TranscriptLine): void;
}

export interface TranscriptContextMenuApi {
  openAt(line: TranscriptLine, at: { x: number; y: number }): void;
  /** The menu and the correction dialog, drawn by the pane. */
  element: React.ReactNode;
}

export function useTranscriptContextMenu(_config: TranscriptMenuConfig): TranscriptContextMenuApi {
  return { openAt: () => {}, element: null };
}
