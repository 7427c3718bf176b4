// The meeting's detail without the player and the holders: the chrome and the
// transcript from the query cache (the transcript shows the chrome's first
// lines until it arrives), the handed-over library row until the chrome
// arrives, the refetch and in-place patch rules, and the hand-over of the
// stored lines to the engine store when a recording of this meeting resumes.
//
//   const detail = useMeetingDetail(meetingId, handedOver);
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { onDomains } from '../../../query/listeners';
import { queryKeys } from '../../../query/keys';
import { useEngineStore, type LiveSegment } from '../../../stores/engineStore';
import { usePage } from '../../../windows/PageContext';
import type {
  Id,
  MeetingChrome,
  MeetingDetailData,
  MeetingRow,
  Patch,
  RosterSpeaker,
  StoredSegment,
} from '../types';
import { useMeetingAudioAvailability } from './audioAvailability';
import { useMeetingQueries } from './useMeetingQueries';

/** The library row the navigation carried with the `meeting` view. */
export interface HandedOverMeeting extends MeetingRow {
  speakers?: { id: Id; label?: string | null; color?: unknown }[];
}

const apply = <T,>(patch: Patch<T>, old: T): T =>
  typeof patch === 'function' ? (patch as (old: T) => T)(old) : patch;

function patchChrome(client: QueryClient, meetingId: Id, change: (chrome: MeetingChrome) => MeetingChrome) {
  client.setQueryData<MeetingChrome>(queryKeys.meetingChrome(meetingId), (old) => (old ? change(old) : old));
}

/** Rewrites a speaker's colour in the cached transcript and roster; unchanged lists stay the same. */
export function recolourSpeaker(client: QueryClient, meetingId: Id, speakerId: Id, color: number | string) {
  client.setQueryData<StoredSegment[]>(queryKeys.transcript(meetingId), (old) => {
    if (!old?.some((s) => s.speakerId === speakerId && s.speakerColor !== color)) return old;
    return old.map((s) => (s.speakerId === speakerId ? { ...s, speakerColor: color } : s));
  });
  patchChrome(client, meetingId, (chrome) => {
    if (!chrome.speakers.some((s) => s.id === speakerId && s.color !== color)) return chrome;
    return { ...chrome, speakers: chrome.speakers.map((s) => (s.id === speakerId ? { ...s, color } : s)) };
  });
}

const isStarting = (state: string | undefined) => state === 'starting' || state === 'restarting';

function asLiveSegment(s: StoredSegment, roster: RosterSpeaker[]): LiveSegment {
  return {
    id: s.id,
    source: s.source,
    state: 'committed',
    text: s.text,
    startTime: s.startTime,
    endTime: s.endTime,
    speakerId: s.speakerId,
    speakerLabel: roster.find((r) => r.id === s.speakerId)?.label ?? null,
    speakerColor: s.speakerColor,
    assignmentKind: s.assignmentKind,
    manualAssignment: s.assignmentKind === 'manual',
    confidence: s.confidence,
    runnerUp: s.runnerUp,
    wordTimings: s.wordTimings,
  };
}

export interface MeetingDetailLoad extends MeetingDetailData {
  /** The stored transcript itself (not its placeholder) has arrived. */
  transcriptLoaded: boolean;
}

export function useMeetingDetail(meetingId: Id, handedOver?: HandedOverMeeting | null): MeetingDetailLoad {
  const { core, bridge } = usePage();
  const client = useQueryClient();
  const queries = useMeetingQueries();

  const chromeQuery = useQuery(queries.chrome(meetingId));
  const chrome = chromeQuery.data ?? null;
  const transcriptQuery = useQuery({
    ...queries.transcript(meetingId),
    // The shared empty list: a new one on each render would read as new lines to the panes.
    placeholderData: chrome ? (chrome.firstSegments ?? EMPTY) : undefined,
  });
  const [hasAudio, setHasAudio] = useMeetingAudioAvailability(meetingId);

  // Refetches and in-place patches of this meeting's entries. The cache's own
  // listeners already refetch the `meetingChrome` and `transcript` domains.
  useEffect(() => {
    if (!core) return;
    const chromeKey = queryKeys.meetingChrome(meetingId);
    const transcriptKey = queryKeys.transcript(meetingId);
    const stops = [
      onDomains(core, ['speakers', 'participants'], () => void client.invalidateQueries({ queryKey: chromeKey })),
      core.listen('speaker:unassigned', () => void client.invalidateQueries({ queryKey: transcriptKey })),
      core.listen<{ speakerId?: unknown; color?: unknown }>('speaker:color_updated', (p) => {
        const color = p?.color;
        if (typeof p?.speakerId === 'string' && (typeof color === 'number' || typeof color === 'string'))
          recolourSpeaker(client, meetingId, p.speakerId, color);
      }),
      bridge!.llm.onTitleUpdated((payload) => {
        const p = payload as { meetingId?: unknown; title?: unknown } | null;
        if (p?.meetingId !== meetingId) return;
        const title = typeof p.title === 'string' ? p.title : null;
        patchChrome(client, meetingId, (c) => (c.meeting.title === title ? c : { ...c, meeting: { ...c.meeting, title } }));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [core, bridge, client, meetingId]);

  const isSessionActive = useEngineStore((s) => s.isSessionActive);
  const isLive = useEngineStore((s) => s.isSessionActive && s.activeMeetingId === meetingId);

  // Each change of liveness refetches the transcript once; the end of a live
  // recording marks the transcript as catching up until the query settles anew.
  const [catchingUp, setCatchingUp] = useState<{ dataAt: number; errorAt: number } | null>(null);
  const wasLive = useRef(isLive);
  useEffect(() => {
    if (wasLive.current === isLive) return;
    const ended = wasLive.current && !isLive;
    wasLive.current = isLive;
    if (ended) {
      const state = client.getQueryState(queryKeys.transcript(meetingId));
      setCatchingUp({ dataAt: state?.dataUpdatedAt ?? 0, errorAt: state?.errorUpdatedAt ?? 0 });
    }
    void client.invalidateQueries({ queryKey: queryKeys.transcript(meetingId) });
  }, [isLive, client, meetingId]);
  const { dataUpdatedAt, errorUpdatedAt } = transcriptQuery;
  useEffect(() => {
    if (catchingUp && (dataUpdatedAt !== catchingUp.dataAt || errorUpdatedAt !== catchingUp.errorAt))
      setCatchingUp(null);
  }, [catchingUp, dataUpdatedAt, errorUpdatedAt]);

  const meeting: MeetingRow | null = chrome?.meeting ?? handedOver ?? null;
  const speakers = useMemo<RosterSpeaker[]>(
    () =>
      chrome?.speakers ??
      (handedOver?.speakers ?? []).map((s) => ({
        id: s.id,
        label: s.label ?? null,
        color: (s.color as RosterSpeaker['color']) ?? null,
        notes: null,
      })),
    [chrome, handedOver],
  );

  // A resumed recording continues the lines it had: hand them over once while it lasts.
  const realSegments = transcriptQuery.isPlaceholderData ? undefined : transcriptQuery.data;
  const handOver = (isLive || (!isSessionActive && isStarting(meeting?.state))) && chrome !== null;
  const handedOverOnce = useRef(false);
  useEffect(() => {
    if (!handOver) {
      handedOverOnce.current = false;
      return;
    }
    if (handedOverOnce.current || !realSegments || realSegments.length === 0 || !chrome) return;
    handedOverOnce.current = true;
    useEngineStore.getState().dispatch({
      type: 'segmentsLoaded',
      segments: realSegments.map((s) => asLiveSegment(s, chrome.speakers)),
    });
  }, [handOver, realSegments, chrome]);

  const setMeeting = useCallback(
    (patch: Patch<MeetingRow>) => patchChrome(client, meetingId, (c) => ({ ...c, meeting: apply(patch, c.meeting) })),
    [client, meetingId],
  );
  const setSpeakers = useCallback(
    (patch: Patch<RosterSpeaker[]>) => patchChrome(client, meetingId, (c) => ({ ...c, speakers: apply(patch, c.speakers) })),
    [client, meetingId],
  );
  const setNotes = useCallback(
    (patch: Patch<MeetingChrome['notes']>) => patchChrome(client, meetingId, (c) => ({ ...c, notes: apply(patch, c.notes) })),
    [client, meetingId],
  );
  const setSegments = useCallback(
    (patch: Patch<StoredSegment[]>) =>
      client.setQueryData<StoredSegment[]>(queryKeys.transcript(meetingId), (old) => apply(patch, old ?? [])),
    [client, meetingId],
  );

  // The query's own array (kept across equal refetches): the panes reseed their lines on a new one.
  const segments = transcriptQuery.data ?? EMPTY;
  const loading = transcriptQuery.data === undefined;
  const withoutRealData = loading || transcriptQuery.isPlaceholderData;
  return {
    meetingId,
    meeting,
    segments,
    speakers,
    voiceRefSpeakerIds: chrome?.voiceRefSpeakerIds,
    learnedVoiceRefSpeakerIds: chrome?.learnedVoiceRefSpeakerIds,
    notes: chrome?.notes ?? EMPTY_NOTES,
    screenshots: chrome?.screenshots ?? EMPTY_SHOTS,
    hasAudio,
    loading,
    talkWhileLoading: withoutRealData ? (chrome?.talk ?? null) : null,
    transcriptCatchingUp: catchingUp !== null,
    transcriptLoaded: !withoutRealData,
    chrome,
    setMeeting,
    setSpeakers,
    setNotes,
    setSegments,
    setHasAudio,
  };
}

const EMPTY: StoredSegment[] = [];
const EMPTY_NOTES: MeetingChrome['notes'] = [];
const EMPTY_SHOTS: MeetingChrome['screenshots'] = [];
