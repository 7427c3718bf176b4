// What both transcript layouts (rows and prose) take: the timeline of lines,
// notes and screenshots, and the operations a line offers.
//
//   <TranscriptRows {...layoutProps} />   <ProseTranscript {...layoutProps} />
import type { ReactNode } from 'react';
import type { Id, NoteRecord, RosterSpeaker, Screenshot, TranscriptLine, TranscriptScrollHandle } from '../types';
import type { SpeakerPaletteApi } from '../speakers/palette/useSpeakerPalette';
import type { PaneNotes } from '../notes/useNotes';

export type TimelineItem =
  | { kind: 'segment'; key: string; time: number; line: TranscriptLine; notes: NoteRecord[] }
  | { kind: 'note'; key: string; time: number; note: NoteRecord }
  | { kind: 'screenshot'; key: string; time: number; screenshot: Screenshot };

export interface FocusTarget {
  segmentId: Id;
  offset: number;
}

/** The edit operations of a pane (absent where lines cannot be edited). */
export interface TranscriptEdits {
  handleTextEdit(line: TranscriptLine, text: string): void;
  handleSplit(line: TranscriptLine, before: string, after: string): void;
  handleMerge(line: TranscriptLine, text: string): void;
  handleCorrected(changes: { segmentId: Id; text: string; wordTimings: string | null }[]): void;
  focusTarget: FocusTarget | null;
}

export interface FindState {
  query: string;
  matches: { segmentId: Id; offset: number }[];
  activeIndex: number;
}

export interface TranscriptLayoutProps {
  meetingId: Id;
  items: TimelineItem[];
  /** Wall-clock origin of the times, null for a meeting imported from a file. */
  meetingStart: number | null;
  isLive: boolean;
  /** Imported from a file without microphone lines: one "Recorded audio" channel. */
  fromFile: boolean;
  roster: RosterSpeaker[];
  userSpeakerId: Id | null;
  hasAudio: boolean;
  edits?: TranscriptEdits;
  annotate(line: TranscriptLine, field: 'important' | 'redacted', value: boolean): void;
  palette: SpeakerPaletteApi;
  notes: PaneNotes;
  find: FindState | null;
  /** The layout fills the pane's scroll handle with its own scrolling. */
  scrollHandle: { current: TranscriptScrollHandle };
  /** Live text, end and word timings of a live line by identifier (the live pane only). */
  liveTextOf?: (segmentId: Id) => { text: string; endTime: number; wordTimings: string | null } | undefined;
  /** Opens the line's context menu at a point of the page. */
  openContextMenu(line: TranscriptLine, at: { x: number; y: number }): void;
  /** Extra content under the list (the live pane's "Jump to latest"). */
  footer?: ReactNode;
}
