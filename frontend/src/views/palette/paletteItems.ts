// The palette's four kinds of item and how each reads: the texts under a
// meeting, a person and a transcript line, built from the search answers.
//   meetingItem(row).detail === '3 Mar 2026 · 10:00 · 45m'

import type { ReactNode } from 'react';
import { shortDate, time } from '../../format/dates';
import { relativeTime, shortDuration } from '../../format/durations';
import { isRecord, num, str } from '../../stores/backend';

export type Id = string;

export interface PaletteAction {
  id: string;
  icon: ReactNode;
  label: string;
  /** Key caps shown on the right (none on this platform). */
  keys?: readonly string[];
  onSelect(): void;
}

export type PaletteItem =
  | { kind: 'meeting'; id: string; meetingId: Id; title: string; detail: string }
  | { kind: 'speaker'; id: string; speakerId: Id; name: string; detail: string }
  | {
      kind: 'segment';
      id: string;
      meetingId: Id;
      meetingTitle: string;
      snippet: string;
      speakerLabel: string | null;
      startedAt: number | null;
    }
  | { kind: 'action'; id: string; action: PaletteAction };

export interface PalettePerson {
  id: Id;
  label: string | null;
  isUser: boolean;
  meetingCount: number;
  lastSeen: number | null;
}

export interface PaletteSegmentHit {
  segment: { id: Id; meetingId: Id; text: string };
  meetingTitle: string | null;
  meetingStartedAt: number | null;
  speakerLabel: string | null;
}

export interface PaletteSearchResult {
  meetings: Record<string, unknown>[];
  people: PalettePerson[];
  segments: PaletteSegmentHit[];
}

export const EMPTY_RESULT: PaletteSearchResult = { meetings: [], people: [], segments: [] };

export const UNTITLED = 'New recording';
export const SNIPPET_LIMIT = 90;

const list = (v: unknown) => (Array.isArray(v) ? v.filter(isRecord) : []);

/** The search answer with anything unreadable left out. */
export function readSearchResult(value: unknown): PaletteSearchResult {
  if (!isRecord(value)) return EMPTY_RESULT;
  const people = list(value.people).flatMap((p): PalettePerson[] => {
    const id = str(p.id);
    if (id === null) return [];
    return [{ id, label: str(p.label), isUser: p.isUser === true, meetingCount: num(p.meetingCount) ?? 0, lastSeen: num(p.lastSeen) }];
  });
  const segments = list(value.segments).flatMap((s): PaletteSegmentHit[] => {
    const seg = isRecord(s.segment) ? s.segment : null;
    const id = seg ? str(seg.id) : null;
    const meetingId = seg ? str(seg.meetingId) : null;
    if (!seg || id === null || meetingId === null) return [];
    return [
      {
        segment: { id, meetingId, text: str(seg.text) ?? '' },
        meetingTitle: str(s.meetingTitle),
        meetingStartedAt: num(s.meetingStartedAt),
        speakerLabel: str(s.speakerLabel),
      },
    ];
  });
  return { meetings: list(value.meetings).filter((m) => str(m.id) !== null), people, segments };
}

/** Short date · start time, and · duration when the meeting has a positive length. */
export function meetingDetail(row: Record<string, unknown>): string {
  const start = num(row.startedAt);
  const end = num(row.endedAt);
  if (start === null) return '';
  const parts = [shortDate(start), time(start)];
  if (end !== null && end - start > 0) parts.push(shortDuration(end - start));
  return parts.join(' · ');
}

export function meetingItem(row: Record<string, unknown>): PaletteItem {
  const meetingId = str(row.id) ?? '';
  return { kind: 'meeting', id: `m-${meetingId}`, meetingId, title: str(row.title) || UNTITLED, detail: meetingDetail(row) };
}

export function speakerName(p: Pick<PalettePerson, 'isUser' | 'label'>): string {
  if (p.isUser) return 'You';
  return p.label?.trim() || 'Unnamed speaker';
}

export function speakerDetail(p: PalettePerson, now: number): string {
  const count = `${p.meetingCount} ${p.meetingCount === 1 ? 'meeting' : 'meetings'}`;
  return p.lastSeen === null ? count : `${count} · seen ${relativeTime(p.lastSeen, now)}`;
}

export function speakerItem(p: PalettePerson, now: number): PaletteItem {
  return { kind: 'speaker', id: `p-${p.id}`, speakerId: p.id, name: speakerName(p), detail: speakerDetail(p, now) };
}

/** The line cut to 90 characters, with "…" when it was longer. */
export function snippet(text: string): string {
  return text.length > SNIPPET_LIMIT ? `${text.slice(0, SNIPPET_LIMIT)}…` : text;
}

export function segmentItem(hit: PaletteSegmentHit): PaletteItem {
  return {
    kind: 'segment',
    id: `s-${hit.segment.id}`,
    meetingId: hit.segment.meetingId,
    meetingTitle: hit.meetingTitle || UNTITLED,
    snippet: snippet(hit.segment.text),
    speakerLabel: hit.speakerLabel,
    startedAt: hit.meetingStartedAt,
  };
}

/** The line under a transcript hit: "Speaker · in Title · 3 Mar 2026". */
export function segmentDetail(item: Extract<PaletteItem, { kind: 'segment' }>): string {
  const where = `in ${item.meetingTitle}`;
  const head = item.speakerLabel ? `${item.speakerLabel} · ${where}` : where;
  return item.startedAt === null ? head : `${head} · ${shortDate(item.startedAt)}`;
}

export function actionItem(action: PaletteAction): PaletteItem {
  return { kind: 'action', id: `a-${action.id}`, action };
}
