// The meeting's action points in their three groups and the operations on
// them. Every operation sends its command without waiting and changes nothing
// on screen: the back end's "actionPoints" invalidation refetches the list.
//
//   const points = useActionPoints(meetingId);  points.setStatus(id, 'done');
import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import type { ActionPointChange, Bridge } from '../../../bridge';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { meetingQueries } from '../queries';
import { useLlmStreaming } from '../summary/useLlmStreaming';
import type { Id } from '../types';

export type ActionStatus = 'suggested' | 'open' | 'done';

export interface ActionPoint {
  id: Id;
  description: string;
  status: string;
  assigneeSpeakerId: Id | null;
  assigneeNameRaw: string | null;
}

export interface ActionPointGroups {
  suggested: ActionPoint[];
  open: ActionPoint[];
  done: ActionPoint[];
}

export function readActionPoint(row: Record<string, unknown>): ActionPoint {
  const text = (v: unknown) => (typeof v === 'string' ? v : null);
  return {
    id: text(row.id) ?? '',
    description: text(row.description) ?? '',
    status: text(row.status) ?? 'open',
    assigneeSpeakerId: text(row.assigneeSpeakerId),
    assigneeNameRaw: text(row.assigneeNameRaw),
  };
}

/** Splits the list, keeping its order; any status but "suggested" and "done" counts as open. */
export function groupActionPoints(points: readonly ActionPoint[]): ActionPointGroups {
  const groups: ActionPointGroups = { suggested: [], open: [], done: [] };
  for (const p of points) {
    if (p.status === 'suggested') groups.suggested.push(p);
    else if (p.status === 'done') groups.done.push(p);
    else groups.open.push(p);
  }
  return groups;
}

/** The operations of the tab over the bridge (apart from React, so they can be tested as such). */
export function actionPointOperations(bridge: Bridge | null, meetingId: Id, suggestions: () => readonly ActionPoint[]) {
  const db = bridge?.database;
  const logged = (operation: string, promise: Promise<unknown> | undefined) =>
    (promise ?? Promise.resolve()).catch((error: unknown) => {
      console.error(`[useActionPoints] ${operation} failed`, error);
      throw error;
    });
  const quiet = (p: Promise<unknown>) => void p.catch(() => {});
  const update = (operation: string, id: Id, change: ActionPointChange) => logged(operation, db?.updateActionPoint(id, change));

  const ops = {
    create(description: string, assignee: Id | null) {
      quiet(logged('create', db?.createActionPoint(meetingId, description, assignee)));
    },
    setStatus(id: Id, status: ActionStatus) {
      quiet(update('setStatus', id, { status }));
    },
    setDescription(id: Id, text: string) {
      const description = text.trim();
      if (description) quiet(update('setDescription', id, { description }));
    },
    setAssignee(id: Id, speakerId: Id | null) {
      quiet(update('setAssignee', id, { assigneeSpeakerId: speakerId }));
    },
    remove(id: Id) {
      quiet(logged('remove', db?.deleteActionPoint(id)));
    },
    acceptSuggestion(id: Id) {
      ops.setStatus(id, 'open');
    },
    acceptSuggestionWithAssignee(id: Id, speakerId: Id | null) {
      // Only a suggestion that got its assignee is accepted.
      quiet(
        update('acceptSuggestionWithAssignee', id, { assigneeSpeakerId: speakerId }).then(() =>
          update('acceptSuggestionWithAssignee', id, { status: 'open' }),
        ),
      );
    },
    acceptAllSuggestions() {
      for (const s of suggestions()) ops.setStatus(s.id, 'open');
    },
    dismissSuggestion(id: Id) {
      ops.remove(id);
    },
    dismissAllSuggestions() {
      for (const s of suggestions()) quiet(logged('dismissAllSuggestions', db?.deleteActionPoint(s.id)));
    },
  };
  return ops;
}

export type ActionPointOperations = ReturnType<typeof actionPointOperations>;

export function useActionPoints(meetingId: Id) {
  const { bridge } = usePage();
  const query = useQuery({
    // The preview page has no bridge; the query then never runs.
    ...(bridge ? meetingQueries(bridge).actionPoints(meetingId) : { queryKey: queryKeys.actionPoints(meetingId), queryFn: () => [] }),
    enabled: bridge !== null,
  });
  const groups = useMemo(() => groupActionPoints((query.data ?? []).map(readActionPoint)), [query.data]);
  const streaming = useLlmStreaming(meetingId);
  const latest = useMemo(() => ({ groups }), [groups]);
  const operations = useMemo(
    () => actionPointOperations(bridge, meetingId, () => latest.groups.suggested),
    [bridge, meetingId, latest],
  );
  return { ...groups, generating: streaming && groups.suggested.length === 0, error: query.error, ...operations };
}
