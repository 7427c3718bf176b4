// What both transcript layouts (rows and prose) take: the timeline of lines,
// notes and screenshots, and the operations a line offers.
//
//   <TranscriptRows {...layoutProps} />   <ProseTranscript {...layoutProps} />
import type { ProfilerOnRenderCallback, ReactNode } from 'react';
import type { Id, NoteRecord, RosterSpeaker, Screenshot, TranscriptLine, TranscriptScrollHandle } from '../types';
import type { SpeakerPaletteApi } from '../speakers/palette/useSpeakerPalette';
import type { PaneNotes } from '../notes/useNotes';
import type { NoteNumbering } from '../notes/types';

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
  /** The notes numbered over `items`, when the pane has done it already. */
  noteNumbering?: NoteNumbering;
  find: FindState | null;
  /** The layout fills the pane's scroll handle with its own scrolling. */
  scrollHandle: { current: TranscriptScrollHandle };
  /** Live text, end and word timings of a live line by identifier (the live pane only). */
  liveTextOf?: (segmentId: Id) => { text: string; endTime: number; wordTimings: string | null } | undefined;
  /** Opens the line's context menu at a point of the page. */
  openContextMenu(line: TranscriptLine, at: { x: number; y: number }): void;
  /** Extra content under the list (the live pane's "Jump to latest"). */
  footer?: ReactNode;
  /** Live text by line, with change notification, so that a token redraws only its own row. */
  liveText?: LiveTextSource;
  /** Playback from a line (time cell and "Listen from here"). */
  player?: LinePlayer;
  /** The split handles above lines (an ended meeting outside focus mode). */
  split?: SplitHandles;
  /** The line that was navigated to, highlighted for a moment. */
  highlightedId?: Id | null;
  /** Rows ask the candidate store for a proposed speaker of unattributed lines (the live pane). */
  proposals?: ProposalAnswers;
  /** The scroller element, for the live pane's following of the bottom. */
  scrollerRef?: (element: HTMLElement | null) => void;
  /** Called by each row's Profiler (benchmarks). */
  onRowRender?: ProfilerOnRenderCallback;
}

export interface LiveText {
  text: string;
  endTime: number;
  wordTimings: string | null;
}

export interface LiveTextSource {
  subscribe(onChange: () => void): () => void;
  get(segmentId: Id): LiveText | undefined;
}

export interface LinePlayer {
  isPlaying: boolean;
  /** Plays from the line, or pauses when it is the one playing. */
  toggleFrom(line: TranscriptLine): void;
}

export interface SplitHandles {
  pendingSegmentId: Id | null;
  /** Requests a split before the line (the same line again cancels). */
  request(line: TranscriptLine): void;
}

export interface ProposalAnswers {
  accept(speakerId: Id): void;
  dismiss(speakerId: Id): void;
}
