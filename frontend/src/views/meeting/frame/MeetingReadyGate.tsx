// Holds the meeting screen back until its first data is in the cache, so it
// opens whole instead of in pieces, but never longer than 300 ms: a slow
// meeting shows what it has (the skeleton and the handed-over title).
//
//   <MeetingReadyGate meetingId={id} meeting={handedOver}>{screen}</MeetingReadyGate>
import { useEffect, useState, type ReactNode } from 'react';
import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { tagQueries } from '../../../components/tags';
import { usePage } from '../../../windows/PageContext';
import { useMeetingAudioAvailability } from '../detail/audioAvailability';
import { useMeetingQueries } from '../detail/useMeetingQueries';
import type { Id, MeetingRow } from '../types';

export const GATE_TIMEOUT_MS = 300;

/** A recording (not an entry of the imports list) that is, was or will soon be audio. */
export function hasRecording(meeting: Pick<MeetingRow, 'contentKind' | 'state'> | null | undefined): boolean {
  if (!meeting || meeting.contentKind === 'import') return false;
  return meeting.state === 'recording' || meeting.state === 'processing' || meeting.state === 'ended';
}

const waiting = (q: UseQueryResult<unknown>, enabled: boolean) => enabled && q.isPending;

export function MeetingReadyGate({
  meetingId,
  meeting: handedOver,
  children,
}: {
  meetingId: Id;
  meeting?: MeetingRow | null;
  children: ReactNode;
}) {
  const q = useMeetingQueries();
  const { bridge } = usePage();
  const chrome = useQuery(q.chrome(meetingId));
  const meeting = chrome.data?.meeting ?? handedOver ?? null;
  const recorded = hasRecording(meeting);
  const seriesId = meeting?.recurringSeriesId ?? null;
  const candidates = useQuery({ ...q.linkCandidates(meetingId), enabled: recorded });
  const series = useQuery({ ...q.seriesHistory(meetingId, seriesId ?? ''), enabled: seriesId !== null });
  const chapters = useQuery(q.chapters(meetingId));
  const participants = useQuery(q.participants(meetingId));
  const tags = useQuery(tagQueries(bridge!.database).ofMeeting(meetingId));
  const [, , audioChecked] = useMeetingAudioAvailability(meetingId);

  const dataReady =
    !waiting(chrome, true) &&
    !waiting(candidates, recorded) &&
    !waiting(series, seriesId !== null) &&
    !waiting(chapters, true) &&
    !waiting(participants, true) &&
    !waiting(tags, true) &&
    audioChecked;

  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (dataReady) setReady(true);
  }, [dataReady]);
  useEffect(() => {
    const timer = setTimeout(() => setReady(true), GATE_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, []);

  if (!ready && !dataReady) return <div data-testid="meeting-gate" className="h-full" />;
  return <>{children}</>;
}
