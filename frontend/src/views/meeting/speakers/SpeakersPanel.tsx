// "Who's here": the meeting's voices on each channel.
import type { TranscriptLine } from '../types';

export interface SpeakersPanelProps {
  /** Committed lines, or the talk substitutes while loading. */
  committedSegments: TranscriptLine[];
  isLive: boolean;
  /** The meeting's phase: its state, or "live". */
  phase: string;
  onSelectSpeaker(speakerId: string): void;
  onToggleLocked(channel: 'mic' | 'system'): void;
  onToggleCollapsed(): void;
}

export function SpeakersPanel(_props: SpeakersPanelProps) {
  return null;
}
