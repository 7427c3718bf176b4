// Reads of the suggestion stores for one meeting, stable while nothing changes.
import { useEngineStore, type LiveSegment } from '../../../../stores/engineStore';
import { createIncrementalFilter } from '../../transcript/incremental';
import { NO_CANDIDATES, useCandidatesStore, type Candidate } from './candidatesStore';
import { useLockProposalsStore, type LockProposal } from './lockProposalsStore';
import { useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';

export function useMeetingCandidates(meetingId: string): readonly Candidate[] {
  return useCandidatesStore((s) => s.byMeeting[meetingId]) ?? NO_CANDIDATES;
}

export function useMeetingLockProposal(meetingId: string): LockProposal | null {
  return useLockProposalsStore((s) => s.byMeeting[meetingId] ?? null);
}

const namedPending = (seg: LiveSegment) => seg.state === 'pending' && !!seg.speakerId;

/** The people the engine's not yet committed lines name, while a session runs. */
export function useSpeakingNow(enabled: boolean): ReadonlySet<string> {
  // Lines change at the end of a recording: the filter walks only the lines after the first changed one.
  const [pendingOf] = useState(createIncrementalFilter<LiveSegment>);
  const ids = useEngineStore(
    useShallow((s) =>
      enabled && s.isSessionActive ? pendingOf(s.segments, [], namedPending).map((seg) => seg.speakerId as string) : [],
    ),
  );
  return useMemo(() => new Set(ids), [ids]);
}
