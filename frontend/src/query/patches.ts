// Events that change cached lists in place, without a fetch. Each patch
// returns the same list when nothing changed, so views do not redraw.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { queryKeys, type Id } from './keys';
import type { MeetingRow } from './lists';

type Rows = MeetingRow[];

function mapRows(rows: Rows, change: (row: MeetingRow) => MeetingRow): Rows {
  let changed = false;
  const next = rows.map((row) => {
    const out = change(row);
    if (out !== row) changed = true;
    return out;
  });
  return changed ? next : rows;
}

function mapSpeakers(row: MeetingRow, speakerId: Id, field: 'label' | 'color', value: string) {
  const speakers = row.speakers ?? [];
  if (!speakers.some((s) => s.id === speakerId && s[field] !== value)) return row;
  return {
    ...row,
    speakers: speakers.map((s) => (s.id === speakerId && s[field] !== value ? { ...s, [field]: value } : s)),
  };
}

export function withSpeakerAssigned(
  rows: Rows,
  p: { meetingId: Id; speakerId: Id; speakerLabel: string; speakerColor: string },
): Rows {
  return mapRows(rows, (row) => {
    if (row.id !== p.meetingId) return row;
    const speakers = row.speakers ?? [];
    if (speakers.some((s) => s.id === p.speakerId)) return row;
    return { ...row, speakers: [...speakers, { id: p.speakerId, label: p.speakerLabel, color: p.speakerColor }] };
  });
}

export function withSpeakerColor(rows: Rows, speakerId: Id, color: string): Rows {
  return mapRows(rows, (row) => mapSpeakers(row, speakerId, 'color', color));
}

export function withSpeakerLabel(rows: Rows, speakerId: Id, label: string): Rows {
  return mapRows(rows, (row) => mapSpeakers(row, speakerId, 'label', label));
}

export function withTitle(rows: Rows, meetingId: Id, title: string | null): Rows {
  return mapRows(rows, (row) => (row.id === meetingId && row.title !== title ? { ...row, title } : row));
}

/** Applies `patch` to the cached list under `key`; a list not cached is left alone. */
function patchList<T>(client: QueryClient, key: QueryKey, patch: (list: T[]) => T[]) {
  const current = client.getQueryData<T[]>(key);
  if (!Array.isArray(current)) return;
  const next = patch(current);
  if (next !== current) client.setQueryData(key, next);
}

const str = (v: unknown) => (typeof v === 'string' ? v : null);

export function patchSpeakerAssigned(client: QueryClient, payload: unknown) {
  const p = (payload ?? {}) as Record<string, unknown>;
  const meetingId = str(p.meetingId);
  const speakerId = str(p.speakerId);
  if (!meetingId || !speakerId) return;
  const assigned = {
    meetingId,
    speakerId,
    speakerLabel: str(p.speakerLabel) ?? '',
    speakerColor: str(p.speakerColor) ?? '',
  };
  patchList<MeetingRow>(client, queryKeys.meetings, (rows) => withSpeakerAssigned(rows, assigned));
}

export function patchSpeakerColor(client: QueryClient, payload: unknown) {
  const p = (payload ?? {}) as Record<string, unknown>;
  const speakerId = str(p.speakerId);
  const color = str(p.color);
  if (!speakerId || color === null) return;
  for (const key of [queryKeys.meetings, queryKeys.upcoming]) {
    patchList<MeetingRow>(client, key, (rows) => withSpeakerColor(rows, speakerId, color));
  }
  patchList<{ id: Id; color?: string }>(client, queryKeys.speakers, (list) => {
    if (!list.some((s) => s.id === speakerId && s.color !== color)) return list;
    return list.map((s) => (s.id === speakerId ? { ...s, color } : s));
  });
  void client.invalidateQueries({ queryKey: queryKeys.seriesHistoryRoot });
  void client.invalidateQueries({ queryKey: queryKeys.insights });
}

export function patchTitle(client: QueryClient, payload: unknown) {
  const p = (payload ?? {}) as Record<string, unknown>;
  const meetingId = str(p.meetingId);
  if (!meetingId || !('title' in p)) return;
  const title = str(p.title);
  for (const key of [queryKeys.meetings, queryKeys.imports, queryKeys.upcoming]) {
    patchList<MeetingRow>(client, key, (rows) => withTitle(rows, meetingId, title));
  }
  for (const queryKey of [
    queryKeys.seriesHistoryRoot,
    queryKeys.paletteRecents,
    queryKeys.paletteSearchRoot,
    queryKeys.insights,
  ]) {
    void client.invalidateQueries({ queryKey });
  }
}

export function patchSpeakerRenamed(client: QueryClient, payload: unknown) {
  const p = (payload ?? {}) as Record<string, unknown>;
  const speakerId = str(p.speakerId);
  const label = str(p.label);
  if (!speakerId || label === null) return;
  for (const key of [queryKeys.meetings, queryKeys.upcoming]) {
    patchList<MeetingRow>(client, key, (rows) => withSpeakerLabel(rows, speakerId, label));
  }
  void client.invalidateQueries({ queryKey: queryKeys.seriesHistoryRoot });
  void client.invalidateQueries({ queryKey: queryKeys.insights });
}
