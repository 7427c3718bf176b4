// Splitting an ended meeting in two at a line: a request shows the banner with
// both halves, "Split" asks the program, success leaves the meeting.
//
//   const split = useMeetingSplit({ meetingId, meeting, duration, onSplit: leave });
import { useCallback, useMemo, useState } from 'react';
import { shortDuration, time } from '../../../format';
import { usePage } from '../../../windows/PageContext';
import type { Id, MeetingRow } from '../types';

export interface SplitRequest {
  segmentId: Id;
  /** Seconds from the start of the recording. */
  splitTime: number;
}

export interface SplitBreakdown {
  firstStart: string;
  firstEnd: string;
  firstDuration: string;
  secondStart: string;
  secondEnd: string;
  secondDuration: string;
}

export function splitBreakdown(startedAt: number, duration: number, splitTime: number, locale?: string): SplitBreakdown {
  const at = startedAt + splitTime;
  return {
    firstStart: time(startedAt, locale),
    firstEnd: time(at, locale),
    firstDuration: shortDuration(splitTime),
    secondStart: time(at, locale),
    secondEnd: time(startedAt + duration, locale),
    secondDuration: shortDuration(duration - splitTime),
  };
}

/** The banner's sentence after "Split into two recordings?". */
export function splitHalvesText(b: SplitBreakdown): string {
  return `${b.firstStart} – ${b.firstEnd} (${b.firstDuration}) + ${b.secondStart} – ${b.secondEnd} (${b.secondDuration})`;
}

/** `endedAt` − `startedAt`, 0 when either is missing. */
export function meetingDuration(meeting: Pick<MeetingRow, 'startedAt' | 'endedAt'> | null): number {
  if (meeting?.startedAt == null || meeting.endedAt == null) return 0;
  return Math.max(0, meeting.endedAt - meeting.startedAt);
}

export interface MeetingSplit {
  request(segmentId: Id, splitTime: number): void;
  cancel(): void;
  confirm(): void;
  splitPending: SplitRequest | null;
  splitBreakdown: SplitBreakdown | null;
  splitInProgress: boolean;
}

export function useMeetingSplit({
  meetingId,
  meeting,
  duration,
  onSplit,
  onSplitDone,
}: {
  meetingId: Id;
  meeting: MeetingRow | null;
  duration: number;
  onSplit(): void;
  /** Runs after a confirmed split, before leaving (clears the meeting's suggested people). */
  onSplitDone?(meetingId: Id): void;
}): MeetingSplit {
  const { bridge } = usePage();
  const [pending, setPending] = useState<SplitRequest | null>(null);
  const [inProgress, setInProgress] = useState(false);

  const request = useCallback((segmentId: Id, splitTime: number) => {
    // The same line again takes the request back.
    setPending((p) => (p?.segmentId === segmentId ? null : { segmentId, splitTime }));
  }, []);
  const cancel = useCallback(() => setPending(null), []);
  const confirm = useCallback(() => {
    if (!pending || inProgress || !bridge) return;
    setInProgress(true);
    bridge.database.splitMeeting(meetingId, pending.segmentId).then(
      () => {
        setInProgress(false);
        setPending(null);
        onSplitDone?.(meetingId);
        onSplit();
      },
      (error: unknown) => {
        console.error('[useMeetingSplit] failed:', error);
        setInProgress(false);
        setPending(null);
      },
    );
  }, [bridge, meetingId, pending, inProgress, onSplit, onSplitDone]);

  const startedAt = meeting?.startedAt ?? null;
  // The same object while its parts stay the same, so the header keeps its elements across live lines.
  return useMemo(
    () => ({
      request,
      cancel,
      confirm,
      splitPending: pending,
      splitBreakdown: pending && startedAt != null ? splitBreakdown(startedAt, duration, pending.splitTime) : null,
      splitInProgress: inProgress,
    }),
    [request, cancel, confirm, pending, startedAt, duration, inProgress],
  );
}
