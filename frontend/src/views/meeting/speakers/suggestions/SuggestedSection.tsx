// Suggested people, lock proposals and unclaimed lines of the meeting.
import type { Id } from '../../types';

export function SuggestedSection(_props: { meetingId: Id; speakingLive: ReadonlySet<Id> }) {
  return null;
}

/** The speaker the candidate store proposes for a committed line without one (live pane), or null. */
export function useProposedSpeaker(_meetingId: Id, _segmentId: Id): { speakerId: Id; label: string | null } | null {
  return null;
}
