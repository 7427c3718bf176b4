// The player bar under the meeting title: the timeline, transport and chapters.
import type { Id, MeetingRow, NoteRecord, TranscriptLine } from '../types';

export type PlayerBarKind = 'live' | 'ended';

export interface ChapterRecord {
  timestamp: string;
  title: string;
}

export interface PlayerBarProps {
  kind: PlayerBarKind;
  meetingId: Id;
  /** Seconds since the epoch. */
  meetingStart: number | null;
  notes: NoteRecord[];
  committedSegments: TranscriptLine[];
  pendingSegments: TranscriptLine[];
  chapters: ChapterRecord[];
  chaptersRegenerating: boolean;
  /** `endedAt` − `startedAt`, 0 when either is missing. */
  duration: number;
  onTimeJump(seconds: number): void;
  onSplitAt(segmentId: Id, seconds: number): void;
}

/** Which bar the meeting shows, or null for none. */
export function playerBarKind(meeting: MeetingRow | null, isLive: boolean): PlayerBarKind | null {
  if (isLive || meeting?.state === 'recording' || meeting?.state === 'restarting') return 'live';
  if (meeting?.state === 'processing' || meeting?.state === 'ended') return 'ended';
  return null;
}

export function PlayerBar(_props: PlayerBarProps) {
  return null;
}
