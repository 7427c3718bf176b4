// The people view's rows as the speaker commands answer them, read leniently:
// a field of the wrong type takes its empty value instead of breaking a row.
import { isRecord, num, str } from '../../stores/backend';

export interface GroupRef {
  id: string;
  name: string;
  hue: number;
}

export interface SpeakerEntry {
  id: string;
  label: string | null;
  color: unknown;
  isUser: boolean;
  meetingCount: number;
  totalSpeakingDurationMs: number;
  lastSeen: number | null;
  voiceRefCount: number;
  unreviewedRefCount: number;
  ambiguousRefCount: number;
  groups: GroupRef[];
}

export interface SpeakerGroup {
  id: string;
  name: string;
  hue: number;
  memberCount: number;
}

export interface ReviewItem {
  speakerId: string;
  slot: number;
  speakerLabel: string | null;
  speakerColor: unknown;
  meetingTitle: string | null;
  meetingStartedAt: number | null;
  createdAt: number;
  duration: number;
  ambiguous: boolean;
  segmentText: string | null;
}

const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const label = (v: unknown) => {
  const s = str(v);
  return s && s.trim() !== '' ? s : null;
};

export function groupRefsOf(v: unknown): GroupRef[] {
  return list(v).flatMap((g) => {
    const id = str(g.id);
    return id ? [{ id, name: str(g.name) ?? '', hue: num(g.hue) ?? 0 }] : [];
  });
}

export function speakerEntriesOf(v: unknown): SpeakerEntry[] {
  return list(v).flatMap((s) => {
    const id = str(s.id);
    if (!id) return [];
    return [
      {
        id,
        label: label(s.label),
        color: s.color,
        isUser: s.isUser === true,
        meetingCount: num(s.meetingCount) ?? 0,
        totalSpeakingDurationMs: num(s.totalSpeakingDurationMs) ?? 0,
        lastSeen: num(s.lastSeen),
        voiceRefCount: num(s.voiceRefCount) ?? 0,
        unreviewedRefCount: num(s.unreviewedRefCount) ?? 0,
        ambiguousRefCount: num(s.ambiguousRefCount) ?? 0,
        groups: groupRefsOf(s.groups),
      },
    ];
  });
}

export function speakerGroupsOf(v: unknown): SpeakerGroup[] {
  return list(v).flatMap((g) => {
    const id = str(g.id);
    return id ? [{ id, name: str(g.name) ?? '', hue: num(g.hue) ?? 0, memberCount: num(g.memberCount) ?? 0 }] : [];
  });
}

export function reviewItemsOf(v: unknown): ReviewItem[] {
  return list(v).flatMap((r) => {
    const speakerId = str(r.speakerId);
    const slot = num(r.slot);
    if (!speakerId || slot === null) return [];
    return [
      {
        speakerId,
        slot,
        speakerLabel: label(r.speakerLabel),
        speakerColor: r.speakerColor,
        meetingTitle: label(r.meetingTitle),
        meetingStartedAt: num(r.meetingStartedAt),
        createdAt: num(r.createdAt) ?? 0,
        duration: num(r.duration) ?? 0,
        ambiguous: r.ambiguous === true,
        segmentText: label(r.segmentText),
      },
    ];
  });
}

export const reviewKey = (item: { speakerId: string; slot: number }) => `${item.speakerId}:${item.slot}`;

/** A group's colours: the dot, and a chip's background and text. */
export function groupColors(hue: number) {
  return {
    dot: `oklch(0.62 0.14 ${hue})`,
    chipBackground: `oklch(0.94 0.04 ${hue})`,
    chipText: `oklch(0.38 0.12 ${hue})`,
  };
}
