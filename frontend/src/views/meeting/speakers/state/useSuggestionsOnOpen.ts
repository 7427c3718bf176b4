// Opening a meeting asks the matcher for its pending questions; events keep
// them current afterwards. Answers for a meeting no longer shown are dropped.
import { useEffect } from 'react';
import type { Bridge } from '../../../../bridge';
import { isRecord } from '../../../../stores/backend';
import { readCandidate, useCandidatesStore, type Candidate } from './candidatesStore';
import { readLockProposal, useLockProposalsStore } from './lockProposalsStore';

export function fetchMeetingSuggestions(bridge: Bridge, meetingId: string, isCurrent: () => boolean): Promise<void> {
  const db = bridge.database;
  const candidates = db.listCandidateSuggestions(meetingId).then(
    (value) => {
      if (!isCurrent()) return;
      const list = (Array.isArray(value) ? value : []).map((c) => readCandidate(isRecord(c) ? { meetingId, ...c } : c)).filter((c): c is Candidate => c !== null);
      useCandidatesStore.getState().replace(meetingId, list);
    },
    (error: unknown) => console.warn('Failed to fetch candidate suggestions', error),
  );
  const proposal = db.getLockProposal(meetingId).then(
    (value) => {
      if (!isCurrent()) return;
      const read = readLockProposal(value);
      if (read) useLockProposalsStore.getState().put(read);
      else useLockProposalsStore.getState().clear(meetingId);
    },
    (error: unknown) => console.warn('Failed to fetch lock proposal', error),
  );
  return Promise.all([candidates, proposal]).then(() => {});
}

export function useSuggestionsOnOpen(bridge: Bridge | null, meetingId: string): void {
  useEffect(() => {
    if (!bridge) return;
    let current = true;
    void fetchMeetingSuggestions(bridge, meetingId, () => current);
    return () => {
      current = false;
    };
  }, [bridge, meetingId]);
}
