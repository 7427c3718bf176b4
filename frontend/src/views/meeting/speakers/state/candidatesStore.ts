// The speaker matcher's suggested people, per meeting, as its events and the
// open-time fetch bring them.
//   const list = useCandidatesStore((s) => s.byMeeting[meetingId]) ?? NO_CANDIDATES;
import { create } from 'zustand';
import { isRecord, listenQuietly, num, str, type Backend } from '../../../../stores/backend';
import { useEngineStore } from '../../../../stores/engineStore';
import { singleCall } from './singleCall';

export type CandidateKind = 'inferred' | 'maybe';

export interface Candidate {
  meetingId: string;
  speakerId: string;
  speakerLabel: string | null;
  speakerColor: number | string | null;
  kind: CandidateKind;
  sourceSegmentIds: string[];
  lastUtteranceText: string | null;
  lastHeardAtMs: number | null;
  bestDistance: number | null;
}

export interface CandidatesState {
  byMeeting: Record<string, Candidate[]>;
  upsert(candidate: Candidate): void;
  remove(meetingId: string, speakerId: string): void;
  replace(meetingId: string, list: Candidate[]): void;
  clearMeeting(meetingId: string): void;
  clearAll(): void;
}

export const NO_CANDIDATES: readonly Candidate[] = Object.freeze([]);

export function readCandidate(value: unknown): Candidate | null {
  if (!isRecord(value)) return null;
  const meetingId = str(value.meetingId);
  const speakerId = str(value.speakerId);
  if (!meetingId || !speakerId) return null;
  const color = typeof value.speakerColor === 'number' || typeof value.speakerColor === 'string' ? value.speakerColor : null;
  return {
    meetingId,
    speakerId,
    speakerLabel: str(value.speakerLabel),
    speakerColor: color,
    kind: value.kind === 'inferred' ? 'inferred' : 'maybe',
    sourceSegmentIds: Array.isArray(value.sourceSegmentIds) ? value.sourceSegmentIds.filter((s): s is string => typeof s === 'string') : [],
    lastUtteranceText: str(value.lastUtteranceText),
    lastHeardAtMs: num(value.lastHeardAtMs),
    bestDistance: num(value.bestDistance),
  };
}

export const useCandidatesStore = create<CandidatesState>()((set, get) => ({
  byMeeting: {},
  upsert(candidate) {
    const list = get().byMeeting[candidate.meetingId] ?? [];
    const at = list.findIndex((c) => c.speakerId === candidate.speakerId);
    const next = at >= 0 ? list.map((c, i) => (i === at ? candidate : c)) : [...list, candidate];
    set({ byMeeting: { ...get().byMeeting, [candidate.meetingId]: next } });
  },
  remove(meetingId, speakerId) {
    const list = get().byMeeting[meetingId];
    if (!list?.some((c) => c.speakerId === speakerId)) return;
    set({ byMeeting: { ...get().byMeeting, [meetingId]: list.filter((c) => c.speakerId !== speakerId) } });
  },
  replace(meetingId, list) {
    set({ byMeeting: { ...get().byMeeting, [meetingId]: list } });
  },
  clearMeeting(meetingId) {
    if (!(meetingId in get().byMeeting)) return;
    const { [meetingId]: _gone, ...rest } = get().byMeeting;
    set({ byMeeting: rest });
  },
  clearAll() {
    if (Object.keys(get().byMeeting).length > 0) set({ byMeeting: {} });
  },
}));

const start = singleCall('initCandidatesStore');

export function initCandidatesStore(b: Backend): void {
  start();
  const store = () => useCandidatesStore.getState();
  void listenQuietly(b, 'speaker:candidate_suggested', (p) => {
    const candidate = readCandidate(p);
    if (candidate) store().upsert(candidate);
  });
  const onGone = (p: unknown) => {
    if (!isRecord(p)) return;
    const meetingId = str(p.meetingId);
    const speakerId = str(p.speakerId);
    if (meetingId && speakerId) store().remove(meetingId, speakerId);
  };
  void listenQuietly(b, 'speaker:candidate_dismissed', onGone);
  void listenQuietly(b, 'speaker:candidate_accepted', onGone);
  // A new recording asks its own questions: the old ones no longer apply.
  useEngineStore.subscribe((state, previous) => {
    if (state.activeMeetingId && state.activeMeetingId !== previous.activeMeetingId) store().clearAll();
  });
}
