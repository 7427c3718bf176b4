// The speaker matcher's offer to lock a channel to its people, one per meeting.
//   const proposal = useLockProposalsStore((s) => s.byMeeting[meetingId] ?? null);
import { create } from 'zustand';
import { isRecord, listenQuietly, str, type Backend } from '../../../../stores/backend';
import { useEngineStore } from '../../../../stores/engineStore';
import { singleCall } from './singleCall';

export type LockProposalKind = 'oneOnOne' | 'soloMic' | 'soloSystem';

export interface ChannelLock {
  channel: string;
  speakerId: string;
  label: string | null;
}

export interface LockProposal {
  meetingId: string;
  kind: LockProposalKind;
  locks: ChannelLock[];
}

export interface LockProposalsState {
  byMeeting: Record<string, LockProposal>;
  put(proposal: LockProposal): void;
  clear(meetingId: string): void;
}

const KINDS: readonly string[] = ['oneOnOne', 'soloMic', 'soloSystem'];

export function readLockProposal(value: unknown): LockProposal | null {
  if (!isRecord(value)) return null;
  const meetingId = str(value.meetingId);
  if (!meetingId || typeof value.kind !== 'string' || !KINDS.includes(value.kind)) return null;
  const locks = (Array.isArray(value.locks) ? value.locks : []).flatMap((l): ChannelLock[] => {
    if (!isRecord(l) || !str(l.channel) || !str(l.speakerId)) return [];
    return [{ channel: str(l.channel)!, speakerId: str(l.speakerId)!, label: str(l.label) }];
  });
  return { meetingId, kind: value.kind as LockProposalKind, locks };
}

export const useLockProposalsStore = create<LockProposalsState>()((set, get) => ({
  byMeeting: {},
  put(proposal) {
    set({ byMeeting: { ...get().byMeeting, [proposal.meetingId]: proposal } });
  },
  clear(meetingId) {
    if (!(meetingId in get().byMeeting)) return;
    const { [meetingId]: _gone, ...rest } = get().byMeeting;
    set({ byMeeting: rest });
  },
}));

const start = singleCall('initLockProposalsStore');

export function initLockProposalsStore(b: Backend): void {
  start();
  const store = () => useLockProposalsStore.getState();
  void listenQuietly(b, 'meeting:lock_proposal_suggested', (p) => {
    const proposal = readLockProposal(p);
    if (proposal) store().put(proposal);
  });
  void listenQuietly(b, 'meeting:lock_proposal_dismissed', (p) => {
    const meetingId = isRecord(p) ? str(p.meetingId) : null;
    if (meetingId) store().clear(meetingId);
  });
  // A proposal belongs to the recording that made it.
  useEngineStore.subscribe((state, previous) => {
    const left = previous.activeMeetingId;
    if (left && state.activeMeetingId !== left) store().clear(left);
  });
}
