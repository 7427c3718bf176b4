// The collapsed side column: faces of the meeting's voices.
import type { TranscriptLine } from '../types';

export interface PresenceRailProps {
  committedSegments: TranscriptLine[];
  tagCount: number;
  isLive: boolean;
  onExpand(): void;
}

export function PresenceRail(_props: PresenceRailProps) {
  return null;
}
