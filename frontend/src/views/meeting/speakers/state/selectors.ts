// Reads of the suggestion stores for one meeting, stable while nothing changes.
import { useEngineStore } from '../../../../stores/engineStore';
import { NO_CANDIDATES, useCandidatesStore, type Candidate } from './candidatesStore';
import { useLockProposalsStore, type LockProposal } from './lockProposalsStore';
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';

export function useMeetingCandidates(meetingId: string): readonly Candidate[] {
  return useCandidatesStore((s) => s.byMeeting[meetingId]) ?? NO_CANDIDATES;
}

export function useMeetingLockProposal(meetingId: string): LockProposal | null {
  return useLockProposalsStore((s) => s.byMeeting[meetingId] ?? null);
}

/** The people the engine's not yet committed lines name, while a session runs. */
export function useSpeakingNow(enabled: boolean): ReadonlySet<string> {
  const ids = useEngineStore(
    useShallow((s) =>
      enabled && s.isSessionActive
        ? s.segments.filter((seg) => seg.state === 'pending' && seg.speakerId).map((seg) => seg.speakerId as string)
        : [],
    ),
  );
  return useMemo(() => new Set(ids), [ids]);
}
