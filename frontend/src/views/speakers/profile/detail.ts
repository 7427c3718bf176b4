// A speaker's profile as the speaker commands answer it, read leniently.
import { isRecord, num, str } from '../../../stores/backend';
import { groupRefsOf, type GroupRef } from '../types';

export interface Participant {
  id: string;
  label: string | null;
  color: unknown;
}

export interface ProfileMeeting {
  meetingId: string;
  title: string | null;
  date: number;
  others: Participant[];
}

export interface SpeakerDetail {
  label: string | null;
  color: unknown;
  isUser: boolean;
  notes: string;
  meetingCount: number;
  totalSpeakingDurationMs: number;
  lastSeen: number | null;
  groups: GroupRef[];
  meetings: ProfileMeeting[];
}

export interface VoicePrint {
  slot: number;
  hasAudio: boolean;
  duration: number;
  createdAt: number;
  ambiguous: boolean;
  meetingTitle: string | null;
  segmentText: string | null;
}

export interface PrintCandidate {
  segmentId: string;
  meetingTitle: string | null;
  date: number;
  duration: number;
  sampleText: string | null;
}

export interface ScanCandidate {
  meetingId: string;
  title: string | null;
  date: number;
  confidence: 'high' | 'medium' | 'low';
  claimableCount: number;
  sampleText: string | null;
}

const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const text = (v: unknown) => {
  const s = str(v);
  return s && s.trim() !== '' ? s : null;
};

export function participantsOf(v: unknown): Participant[] {
  return list(v).flatMap((p) => {
    const id = str(p.id);
    return id ? [{ id, label: text(p.label), color: p.color }] : [];
  });
}

/** The detail, or null for an unknown speaker. */
export function speakerDetailOf(v: unknown): SpeakerDetail | null {
  if (!isRecord(v)) return null;
  return {
    label: text(v.label),
    color: v.color,
    isUser: v.isUser === true,
    notes: str(v.notes) ?? '',
    meetingCount: num(v.meetingCount) ?? 0,
    totalSpeakingDurationMs: num(v.totalSpeakingDurationMs) ?? 0,
    lastSeen: num(v.lastSeen),
    groups: groupRefsOf(v.groups),
    meetings: list(v.meetings).flatMap((m) => {
      const meetingId = str(m.meetingId);
      return meetingId ? [{ meetingId, title: text(m.title), date: num(m.date) ?? 0, others: participantsOf(m.others) }] : [];
    }),
  };
}

export function voicePrintsOf(v: unknown): VoicePrint[] {
  return list(v).flatMap((p) => {
    const slot = num(p.slot);
    if (slot === null) return [];
    return [
      {
        slot,
        hasAudio: p.hasAudio === true,
        duration: num(p.duration) ?? 0,
        createdAt: num(p.createdAt) ?? 0,
        ambiguous: p.ambiguous === true,
        meetingTitle: text(p.meetingTitle),
        segmentText: text(p.segmentText),
      },
    ];
  });
}

export function printCandidatesOf(v: unknown): PrintCandidate[] {
  return list(v).flatMap((c) => {
    const segmentId = str(c.segmentId);
    return segmentId
      ? [{ segmentId, meetingTitle: text(c.meetingTitle), date: num(c.date) ?? 0, duration: num(c.duration) ?? 0, sampleText: text(c.sampleText) }]
      : [];
  });
}

export function scanResultOf(v: unknown): { hasVoiceRefs: boolean; candidates: ScanCandidate[] } {
  const r = isRecord(v) ? v : {};
  return {
    hasVoiceRefs: r.hasVoiceRefs === true,
    candidates: list(r.candidates).flatMap((c) => {
      const meetingId = str(c.meetingId);
      const confidence = c.confidence === 'high' || c.confidence === 'medium' ? c.confidence : 'low';
      return meetingId
        ? [{ meetingId, title: text(c.title), date: num(c.date) ?? 0, confidence, claimableCount: num(c.claimableCount) ?? 0, sampleText: text(c.sampleText) }]
        : [];
    }),
  };
}
