// What a recordings row shows, as pure rules: its status dot, its badges,
// the when line with its source label, and the maybe-speakers by meeting.
//
//   whenLine(row, { active: false, now })  // "Monday, March 2, 2026, 10:00 – 10:45 AM · Zoom"
import { dayWord, longDate, time, timeRange } from '../../format/dates';
import { elapsed } from '../../format/durations';
import type { Id } from '../../query/keys';
import type { MeetingRow, RowSpeaker } from '../../query/lists';
import { importProcessedMs, type ImportProgress, type LiveSegment } from '../../stores/engineReducer';
import { callServiceName } from './callServices';

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

const RECORDED_ON: Record<string, string> = { phone: 'Phone', watch: 'Apple Watch', file: 'Imported' };

/** The call service of the link, else the detected app, else where an import came from. */
export function sourceLabel(row: MeetingRow): string | null {
  const service = callServiceName(text(row.meetingUrl));
  if (service) return service;
  const app = text(row.detectedApp);
  if (app) return app;
  if (row.source === 'imported') return RECORDED_ON[text(row.recordedOn) ?? 'file'] ?? 'Imported';
  return null;
}

export const isScheduled = (row: MeetingRow) => row.state === 'scheduled';

/** Long start date ("Today"/"Tomorrow" for scheduled rows), the time or span, and the source. */
export function whenLine(row: MeetingRow, { active, now }: { active: boolean; now: number }): string {
  const start = num(row.startedAt) ?? 0;
  const end = num(row.endedAt);
  const word = isScheduled(row) ? dayWord(start, now) : null;
  const day = longDate(start, word ?? undefined);
  const hours = !active && end !== null ? timeRange(start, end) : time(start);
  const source = sourceLabel(row);
  return `${day}, ${hours}${source ? ` · ${source}` : ''}`;
}

export type StatusDot = 'importing' | 'recording' | 'today' | 'idle';

export function statusDot(row: MeetingRow, { active, now }: { active: boolean; now: number }): StatusDot {
  if (active) return row.source === 'imported' ? 'importing' : 'recording';
  if (isScheduled(row) && dayWord(num(row.startedAt) ?? 0, now) === 'Today') return 'today';
  return 'idle';
}

/** "LIVE · 75:03": minutes since the start, not capped at 59. */
export function liveBadge(startedAt: unknown, now: number): string {
  return `LIVE · ${elapsed(num(startedAt) ?? now, now)}`;
}

/** Committed audio over the file's length, rounded and capped at 100; null while either is unknown. */
export function importPercent(progress: ImportProgress | null, segments: readonly LiveSegment[]): number | null {
  if (!progress || !(progress.totalMs > 0)) return null;
  const committed = segments.some((s) => s.state === 'committed');
  if (!committed && progress.processedBeforeMs <= 0) return null;
  return Math.min(100, Math.round((importProcessedMs(progress, segments) * 100) / progress.totalMs));
}

export function importBadge(percent: number | null): string {
  return percent === null ? 'IMPORTING' : `IMPORTING · ${percent}%`;
}

export function unassignedLabel(minutes: number): string {
  return `${minutes} minutes of speech not matched to anyone`;
}

export interface RowMaybe {
  meetingId: Id;
  speakerId: Id;
  label?: string | null;
  color?: unknown;
}

/** The maybe-speakers of each meeting, in the order received. */
export function groupRowMaybes(rows: unknown): Map<Id, RowSpeaker[]> {
  const out = new Map<Id, RowSpeaker[]>();
  if (!Array.isArray(rows)) return out;
  for (const r of rows as RowMaybe[]) {
    if (!r || typeof r.meetingId !== 'string' || typeof r.speakerId !== 'string') continue;
    const list = out.get(r.meetingId) ?? [];
    list.push({ id: r.speakerId, label: r.label ?? '', color: r.color as string });
    out.set(r.meetingId, list);
  }
  return out;
}

export const maybeTooltip = (label: string | null | undefined) =>
  label?.trim() ? `Maybe ${label}` : "Maybe a voice you've heard before";
