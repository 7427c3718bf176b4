// The record flow's rules outside React: whether starting is allowed, whether
// the viewed meeting can be resumed, and what a returned offer leads to.
//   const next = offerOutcome(offer, resumable) // 'popover' | 'startNew'

import { isRecord, str } from '../stores/backend';

export interface RecordOffer {
  viewed: Record<string, unknown> | null;
  candidates: Record<string, unknown>[];
  resumable: boolean;
}

export const EMPTY_PREFLIGHT = { viewed: null, candidates: [] };

export function readPreflight(v: unknown): Omit<RecordOffer, 'resumable'> {
  if (!isRecord(v)) return { ...EMPTY_PREFLIGHT };
  return {
    viewed: isRecord(v.viewed) ? v.viewed : null,
    candidates: (Array.isArray(v.candidates) ? v.candidates : []).filter(isRecord),
  };
}

export interface StartFacts {
  isSessionActive: boolean;
  /** An import from a phone runs as a session but does not block a recording. */
  phoneImport: boolean;
  pendingTransition: string | null;
}

export const startAllowed = (f: StartFacts) => (!f.isSessionActive || f.phoneImport) && f.pendingTransition === null;

/** Whether the meeting in view is an ended recording that can be resumed. */
export function isResumable(meeting: unknown, processing: boolean): boolean {
  if (!isRecord(meeting)) return false;
  if (meeting.state !== 'ended' || meeting.endedAt == null) return false;
  if (str(meeting.source) === 'imported' || str(meeting.contentKind) === 'import') return false;
  return !processing;
}

export const offerOutcome = (o: RecordOffer): 'popover' | 'startNew' =>
  o.viewed !== null || o.candidates.length > 0 || o.resumable ? 'popover' : 'startNew';

/** The capsule replaces the record controls while a session runs (and is not just starting) or a stop is pending. */
export function showsCapsule(f: { importRunning: boolean; isSessionActive: boolean; pendingTransition: string | null }): boolean {
  if (f.importRunning) return false;
  return (f.isSessionActive && f.pendingTransition !== 'starting') || f.pendingTransition === 'stopping';
}

export function meetingLabel(m: Record<string, unknown>): string {
  return str(m.title) ?? 'Untitled meeting';
}

export interface RecordChoice {
  kind: 'record' | 'join' | 'resume';
  id: string;
  label: string;
  meetingId?: string;
  group: number;
}

export type JoinState = 'hidden' | 'busy' | 'active';

/** A scheduled meeting without an end counts as over this long after its start. */
export const JOIN_FALLBACK_SECONDS = 3600;

/** Whether a scheduled meeting with a call link can be joined now: "busy" while the recorder is. */
export function joinState(m: Record<string, unknown>, busy: boolean, now: number): JoinState {
  if (typeof m.meetingUrl !== 'string' || m.meetingUrl === '' || m.state !== 'scheduled') return 'hidden';
  const start = typeof m.startedAt === 'number' ? m.startedAt : 0;
  const end = typeof m.endedAt === 'number' ? m.endedAt : start + JOIN_FALLBACK_SECONDS;
  if (now >= end) return 'hidden';
  return busy ? 'busy' : 'active';
}

/** The join state with the recorder free is "active". */
export const canJoin = (m: Record<string, unknown>, now: number): boolean => joinState(m, false, now) === 'active';

const recordLabel = (m: Record<string, unknown>) => `Record ${str(m.title) || 'scheduled meeting'}`;

/** The offer popover's items, in groups. */
export function recordChoices(o: RecordOffer, now: number): RecordChoice[] {
  const out: RecordChoice[] = [];
  let group = 0;
  if (o.viewed) {
    const id = str(o.viewed.id) ?? '';
    out.push({ kind: 'record', id: 'viewed', label: recordLabel(o.viewed), meetingId: id, group });
    if (canJoin(o.viewed, now)) out.push({ kind: 'join', id: 'join', label: 'Join and record', meetingId: id, group });
    group++;
  }
  for (const c of o.candidates) {
    const id = str(c.id) ?? '';
    out.push({ kind: 'record', id: `scheduled-${id}`, label: recordLabel(c), meetingId: id, group: group++ });
  }
  if (o.resumable) out.push({ kind: 'resume', id: 'resume', label: 'Resume this recording', group: group++ });
  return out;
}
