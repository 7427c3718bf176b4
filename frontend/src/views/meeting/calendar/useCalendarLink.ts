// The calendar link chip's operations: link, move, unlink and undo, each
// reported in one toast per meeting (a newer one replaces the older).
//
//   const link = useCalendarLink(meeting);  link.choose(candidate);
import { useCallback, useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { errorText } from '../../../bridge/pending';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import { useMeetingQueries } from '../detail/useMeetingQueries';
import { hasRecording } from '../frame/MeetingReadyGate';
import type { Id, MeetingRow } from '../types';
import { startFromRecording } from './linkWording';

export const CANDIDATES_REFETCH_MS = 60_000;

export interface LinkCandidate {
  id: Id;
  title: string | null;
  startsAt: number;
  holderStartedAt: number | null;
  eventKey: Record<string, unknown> | null;
}

const asCandidates = (value: unknown): LinkCandidate[] =>
  Array.isArray(value)
    ? value.filter((c): c is LinkCandidate => !!c && typeof c.id === 'string' && typeof c.startsAt === 'number')
    : [];

export interface CalendarLink {
  candidates: LinkCandidate[];
  linked: boolean;
  choose(candidate: LinkCandidate): void;
  unlink(): void;
}

export function useCalendarLink(meeting: MeetingRow): CalendarLink {
  const { bridge } = usePage();
  const db = bridge!.database;
  const q = useMeetingQueries();
  const meetingId = meeting.id;
  const recorded = hasRecording(meeting);
  const query = useQuery({
    ...q.linkCandidates(meetingId),
    enabled: recorded,
    refetchInterval: meeting.state === 'recording' ? CANDIDATES_REFETCH_MS : false,
  });
  const candidates = useMemo(() => asCandidates(query.data), [query.data]);
  const linked = !!meeting.calendarEventId;
  const key = `calendar-link-${meetingId}`;
  const recordingStart = meeting.startedAt ?? null;

  const undo = useCallback(() => {
    const run = () => {
      db.undoCalendarLinkChange(meetingId).catch(async (error: unknown) => {
        const stillPending = await db.hasPendingCalendarUndo(meetingId).then(
          (answer) => answer === true,
          () => false,
        );
        if (stillPending)
          addToast('error', "Couldn't undo", "The change couldn't be reversed.", {
            key,
            actions: [{ label: 'Retry', action: run }],
          });
        else addToast('error', "Couldn't undo", errorText(error), { key });
      });
    };
    run();
  }, [db, meetingId, key]);
  const undoAction = useMemo(() => [{ label: 'Undo', action: undo }], [undo]);

  const choose = useCallback(
    (c: LinkCandidate) => {
      if (c.holderStartedAt == null || c.eventKey == null) {
        db.linkMeetingToScheduled(meetingId, c.id).then(
          (answer) => {
            if (answer !== true) return;
            addToast('success', linked ? 'Switched calendar link' : 'Linked to the calendar event', "The recording adopted the event's title.", {
              key,
              actions: undoAction,
            });
          },
          (error: unknown) => addToast('error', "Couldn't link", errorText(error), { key }),
        );
        return;
      }
      const holderStart = startFromRecording(c.holderStartedAt, recordingStart);
      // The event key is an object; the namespace's parameter type names it loosely.
      db.moveCalendarLink(meetingId, c.id, c.eventKey as unknown as string).then(
        () =>
          addToast('success', 'Moved the calendar link', `The recording at ${holderStart} is no longer linked.`, {
            key,
            actions: undoAction,
          }),
        (error: unknown) => addToast('error', "Couldn't move the link", errorText(error), { key }),
      );
    },
    [db, meetingId, linked, key, undoAction, recordingStart],
  );

  const unlink = useCallback(() => {
    db.unlinkMeetingCalendar(meetingId).then(
      () => addToast('success', 'Unlinked from the calendar event', '', { key, actions: undoAction }),
      (error: unknown) => addToast('error', "Couldn't unlink", errorText(error), { key }),
    );
  }, [db, meetingId, key, undoAction]);

  return { candidates, linked, choose, unlink };
}

/** Whether the chip shows: a recording that is linked or could be, or a linked import. */
export function showsLinkChip(meeting: MeetingRow, candidateCount: number): boolean {
  const linked = !!meeting.calendarEventId;
  if (meeting.contentKind === 'import') return linked;
  return hasRecording(meeting) && (linked || candidateCount > 0);
}
