// Query options of one meeting's data, shared by the regions that read the
// same key so that each is fetched once per window.
//
//   const chrome = useQuery(meetingQueries(bridge).chrome(meetingId));
import { queryOptions } from '@tanstack/react-query';
import type { Bridge } from '../../bridge';
import { queryKeys } from '../../query/keys';
import type { Id, MeetingChrome, StoredSegment } from './types';

const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function meetingQueries(bridge: Bridge) {
  const db = bridge.database;
  return {
    chrome: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.meetingChrome(meetingId),
        queryFn: () => db.getMeetingChrome(meetingId) as Promise<MeetingChrome>,
      }),
    transcript: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.transcript(meetingId),
        queryFn: async () => list<StoredSegment>(await db.fetchSegments(meetingId)),
      }),
    chapters: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.chapters(meetingId),
        queryFn: async () => list<{ timestamp: string; title: string }>(await bridge.llm.fetchChapters(meetingId)),
      }),
    participants: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.participants(meetingId),
        queryFn: () => db.listMeetingParticipantChannels(meetingId),
      }),
    meetingTags: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.meetingTags(meetingId),
        queryFn: async () => list<Record<string, unknown>>(await db.listMeetingTags(meetingId)),
      }),
    linkCandidates: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.linkCandidates(meetingId),
        queryFn: () => db.fetchLinkCandidates(meetingId),
      }),
    seriesHistory: (meetingId: Id, seriesId: Id) =>
      queryOptions({
        queryKey: queryKeys.seriesHistory(meetingId, seriesId),
        queryFn: () => db.fetchSeriesHistory(meetingId),
      }),
    summary: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.summary(meetingId),
        queryFn: () => bridge.llm.summarySnapshot(meetingId),
      }),
    actionPoints: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.actionPoints(meetingId),
        queryFn: async () => list<Record<string, unknown>>(await db.listActionPointsForMeeting(meetingId)),
      }),
    unclaimedLines: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.unclaimedLines(meetingId),
        queryFn: () => db.unclaimedLines(meetingId),
      }),
    insights: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.meetingInsights(meetingId),
        queryFn: () => db.fetchMeetingInsights(meetingId),
      }),
  };
}

export type MeetingQueries = ReturnType<typeof meetingQueries>;
