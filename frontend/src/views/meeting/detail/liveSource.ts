// Which lines the meeting view shows and how: the engine's live lines or the
// stored transcript, the live or the historical pane, one channel or two.
//
//   const { liveSource, rawSegments } = useLiveSegmentSource(meetingId, meeting, segments, catchingUp);
import { useMemo, useRef } from 'react';
import { useEngineStore } from '../../../stores/engineStore';
import type { Id, LiveSource, MeetingRow, StoredSegment, TranscriptLine } from '../types';
import { useEngineLayoutLines } from './liveSegments';

export interface LiveSourceFacts {
  meetingId: Id;
  meetingState: string | null;
  isSessionActive: boolean;
  activeMeetingId: Id | null;
  /** The last non-empty active meeting this screen saw. */
  lastActiveMeetingId: Id | null;
  engineSegmentCount: number;
  transcriptCatchingUp: boolean;
}

const isStarting = (state: string | null) => state === 'starting' || state === 'restarting';

/** The selection rules, apart from `fromFile` (which needs the chosen lines). */
export function selectLiveSource(f: LiveSourceFacts): Omit<LiveSource, 'fromFile'> {
  const isLive = f.isSessionActive && f.activeMeetingId === f.meetingId;
  const startingIdle = !f.isSessionActive && isStarting(f.meetingState);
  const usesEngineSegments =
    f.engineSegmentCount > 0 && (isLive || f.lastActiveMeetingId === f.meetingId || startingIdle);
  return {
    isSessionActive: f.isSessionActive,
    isLive,
    usesEngineSegments,
    livePresentation: isLive || startingIdle || (f.transcriptCatchingUp && usesEngineSegments),
  };
}

/** A file import without microphone lines is one "Recorded audio" channel. */
export function isFromFile(meeting: MeetingRow | null, lines: readonly { source: string }[]): boolean {
  return meeting?.source === 'imported' && !lines.some((l) => l.source === 'microphone');
}

export function useLiveSegmentSource(
  meetingId: Id,
  meeting: MeetingRow | null,
  stored: StoredSegment[],
  transcriptCatchingUp: boolean,
): { liveSource: LiveSource; rawSegments: TranscriptLine[] } {
  const isSessionActive = useEngineStore((s) => s.isSessionActive);
  const activeMeetingId = useEngineStore((s) => s.activeMeetingId);
  const engineLines = useEngineLayoutLines();
  const lastActive = useRef<Id | null>(null);
  if (activeMeetingId) lastActive.current = activeMeetingId;

  const chosen = selectLiveSource({
    meetingId,
    meetingState: meeting?.state ?? null,
    isSessionActive,
    activeMeetingId,
    lastActiveMeetingId: lastActive.current,
    engineSegmentCount: engineLines.length,
    transcriptCatchingUp,
  });
  const rawSegments: TranscriptLine[] = chosen.usesEngineSegments ? engineLines : stored;
  const fromFile = isFromFile(meeting, rawSegments);
  const liveSource = useMemo<LiveSource>(
    () => ({ ...chosen, fromFile }),
    [chosen.isSessionActive, chosen.isLive, chosen.usesEngineSegments, chosen.livePresentation, fromFile],
  );
  return { liveSource, rawSegments };
}
