// The summary tab (a lazily loaded chunk): the meeting's summary as it
// streams, waits, is regenerated and edited.
import type { Id } from '../types';

export interface SummaryTabState {
  /** Not yet known, streaming, saved and so on (the tab's own phases). */
  phase: string;
  /** The summary is complete, so it may be copied. */
  complete: boolean;
  /** Left the loading state (the toolbar may offer generation). */
  loaded: boolean;
}

export interface SummaryTabHandle {
  generate(recipe?: { profileId?: Id | null; promptId?: Id | null }): void;
}

export interface SummaryTabProps {
  meetingId: Id;
  hasContent: boolean;
  onNavigateToTime(seconds: number): void;
  onStateChange(state: SummaryTabState): void;
  /** Filled with the tab's `generate` for the toolbar's compact button. */
  handle?: { current: SummaryTabHandle | null };
}

export function SummaryTab(_props: SummaryTabProps) {
  return null;
}
