// The other meetings of this meeting's recurring series, as the side column
// lists them; nothing for a meeting outside a series or before the answer.
//
//   const related = useRelatedMeetings(meeting);  // { later, earlier } | null
import { useEffect, useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useMeetingQueries } from '../detail/useMeetingQueries';
import type { Id, MeetingRow } from '../types';

export interface RelatedParticipant {
  id: Id;
  label: string | null;
  color: unknown;
}

export interface RelatedMeeting {
  id: Id;
  title: string;
  startedAt: number;
  durationSecs: number;
  openActionCount: number;
  participants: RelatedParticipant[];
  upcoming: boolean;
  live: boolean;
}

export interface RelatedMeetings {
  later: RelatedMeeting[];
  earlier: RelatedMeeting[];
}

export function relatedEntry(row: Record<string, unknown>): RelatedMeeting {
  const startedAt = typeof row.startedAt === 'number' ? row.startedAt : 0;
  const endedAt = typeof row.endedAt === 'number' ? row.endedAt : startedAt;
  const title = typeof row.title === 'string' && row.title !== '' ? row.title : 'Untitled meeting';
  return {
    id: String(row.id),
    title,
    startedAt,
    durationSecs: Math.max(0, endedAt - startedAt),
    openActionCount: typeof row.openActionCount === 'number' ? row.openActionCount : 0,
    participants: Array.isArray(row.participants) ? (row.participants as RelatedParticipant[]) : [],
    upcoming: row.state === 'scheduled',
    live: row.state === 'recording' || row.state === 'restarting',
  };
}

const rows = (value: unknown) =>
  Array.isArray(value) ? value.filter((r): r is Record<string, unknown> => !!r && typeof r === 'object').map(relatedEntry) : [];

export function useRelatedMeetings(meeting: MeetingRow | null): RelatedMeetings | null {
  const q = useMeetingQueries();
  const meetingId = meeting?.id ?? '';
  const seriesId = meeting?.recurringSeriesId ?? null;
  const query = useQuery({ ...q.seriesHistory(meetingId, seriesId ?? ''), enabled: seriesId !== null && meetingId !== '' });
  useEffect(() => {
    if (query.error) console.error('[useRelatedMeetings] fetch failed:', query.error);
  }, [query.error]);
  return useMemo(() => {
    if (seriesId === null || query.isError || !query.data) return null;
    const data = query.data as { earlier?: unknown; later?: unknown };
    const related = { later: rows(data.later), earlier: rows(data.earlier) };
    return related.later.length === 0 && related.earlier.length === 0 ? null : related;
  }, [seriesId, query.isError, query.data]);
}
