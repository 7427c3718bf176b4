// A meeting's tags and every tag, with the three changes a meeting's tags
// take. A change shows at once in the meeting's cached list; the program's
// `db:invalidated` for "tags" brings the stored lists back either way.
//
//   const { meetingTags, allTags, addTag, createAndAddTag, removeTag } = useMeetingTags(meetingId);
import { useCallback, useMemo } from 'react';
import { queryOptions, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import type { Bridge } from '../../bridge';
import { queryKeys, type Id } from '../../query/keys';
import { SLOW_STALE_TIME_MS } from '../../query/queries';
import { usePage } from '../../windows/PageContext';

export interface TagRecord {
  id: Id;
  name: string;
  hue?: number | null;
  [field: string]: unknown;
}

const tagList = (value: unknown): TagRecord[] =>
  Array.isArray(value)
    ? value.filter((t): t is TagRecord => !!t && typeof t.id === 'string' && typeof t.name === 'string')
    : [];

export function tagQueries(db: Bridge['database']) {
  return {
    all: queryOptions({
      queryKey: queryKeys.tags,
      queryFn: async () => tagList(await db.listTags()),
      staleTime: SLOW_STALE_TIME_MS,
    }),
    ofMeeting: (meetingId: Id) =>
      queryOptions({
        queryKey: queryKeys.meetingTags(meetingId),
        queryFn: async () => tagList(await db.listMeetingTags(meetingId)),
        staleTime: SLOW_STALE_TIME_MS,
      }),
  };
}

export interface MeetingTags {
  meetingTags: TagRecord[];
  allTags: TagRecord[];
  addTag(tagId: Id): Promise<void>;
  createAndAddTag(name: string): Promise<void>;
  removeTag(tagId: Id): Promise<void>;
}

const EMPTY: TagRecord[] = [];

function patchMeetingTags(client: QueryClient, meetingId: Id, change: (tags: TagRecord[]) => TagRecord[]) {
  client.setQueryData<TagRecord[]>(queryKeys.meetingTags(meetingId), (old) => change(old ?? []));
}

export function useMeetingTags(meetingId: Id): MeetingTags {
  const { bridge } = usePage();
  const db = bridge!.database;
  const client = useQueryClient();
  const queries = useMemo(() => tagQueries(db), [db]);
  const all = useQuery(queries.all);
  const mine = useQuery(queries.ofMeeting(meetingId));
  const allTags = all.data ?? EMPTY;

  const failed = useCallback(
    (operation: string) => (error: unknown) => {
      console.error(`[useMeetingTags] ${operation} failed:`, error);
      void client.invalidateQueries({ queryKey: queryKeys.meetingTags(meetingId) });
    },
    [client, meetingId],
  );

  const addTag = useCallback(
    (tagId: Id) => {
      const tag = client.getQueryData<TagRecord[]>(queryKeys.tags)?.find((t) => t.id === tagId);
      if (tag) patchMeetingTags(client, meetingId, (tags) => (tags.some((t) => t.id === tagId) ? tags : [...tags, tag]));
      return db.addMeetingTag(meetingId, tagId).then(() => {}, failed('addTag'));
    },
    [client, db, meetingId, failed],
  );

  const createAndAddTag = useCallback(
    (name: string) =>
      db
        .createTag(name)
        .then((created) => {
          const tag = tagList([created])[0];
          if (!tag) throw new Error('The new tag came back without an id');
          patchMeetingTags(client, meetingId, (tags) => [...tags, tag]);
          return db.addMeetingTag(meetingId, tag.id);
        })
        .then(() => {}, failed('createAndAddTag')),
    [client, db, meetingId, failed],
  );

  const removeTag = useCallback(
    (tagId: Id) => {
      patchMeetingTags(client, meetingId, (tags) => tags.filter((t) => t.id !== tagId));
      return db.removeMeetingTag(meetingId, tagId).then(() => {}, failed('removeTag'));
    },
    [client, db, meetingId, failed],
  );

  return { meetingTags: mine.data ?? EMPTY, allTags, addTag, createAndAddTag, removeTag };
}
