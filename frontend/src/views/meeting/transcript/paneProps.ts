// What the meeting view's frame hands a transcript pane. The pane draws the
// tab bar (through `renderTabBar`, into the frame's slot below the header)
// with its own actions, and the content of the active tab.
import type { ProfilerOnRenderCallback, ReactNode } from 'react';
import type { Id, LiveSource, MeetingTab, TranscriptLine } from '../types';

export interface TabBadges {
  notes?: number;
  media?: number;
  /** A language-model run of the meeting streams (summary and actions show a pulsing dot). */
  streaming?: boolean;
}

export interface TranscriptPaneProps {
  activeTab: MeetingTab;
  onTabChange(tab: MeetingTab): void;
  renderTabBar(actions: ReactNode, badges: TabBadges): ReactNode;
  liveSource: LiveSource;
  /** The pane registered its scroll handle (the frame's "View in transcript" waits for it). */
  onReady?(): void;
  /** The note to mark as focused in the notes tab, set by "Open in notes". */
  onOpenInNotes?(noteId: string): void;
  /** The user's own speaker (bold labels); from the user-speaker store. */
  userSpeakerId?: Id | null;
  /** The meeting split awaiting confirmation, and the request (the same line again cancels). */
  split?: { pendingSegmentId: Id | null; request(segmentId: Id, startTime: number): void };
  /** Live text of pending lines by identifier (the frame's live-source map); the engine store's lines otherwise. */
  liveTextOf?: (segmentId: Id) => { text: string; endTime: number; wordTimings: string | null } | undefined;
}

export interface LiveTranscriptPaneProps extends TranscriptPaneProps {
  /** Display lines without muted pending speech (`liveSegments` of the annotations). */
  lines: TranscriptLine[];
  committed: TranscriptLine[];
  pending: TranscriptLine[];
  /** Called by each row's Profiler (the render-count benchmark). */
  onRowRender?: ProfilerOnRenderCallback;
}
