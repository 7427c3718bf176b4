// The library lists (meetings, imports, upcoming): rows merged with their
// speakers from the shared roster and their tags. The three lists share one
// roster request while it runs.
//
//   const lists = createListFetchers(window.database);
//   useQuery({ queryKey: queryKeys.meetings, queryFn: lists.meetings });
import type { Id } from './keys';

export interface RowSpeaker {
  id: Id;
  label: string;
  color: string;
}

export interface Tag {
  id: Id;
  name: string;
  hue?: number;
  [field: string]: unknown;
}

/** A meeting row as the lists hold it; the program's other fields ride along. */
export interface MeetingRow {
  id: Id;
  title?: string | null;
  speakers: RowSpeaker[];
  tags: Tag[];
  [field: string]: unknown;
}

export interface RosterRow {
  meetingId: Id;
  speakerId: Id;
  speakerLabel: string;
  speakerColor: string;
}

export type TagsByMeetingId = Record<Id, Tag[]>;

/** The calls the list fetches use (a subset of the database namespace). */
export interface ListSource {
  fetchMeetings(): Promise<unknown>;
  fetchImports(): Promise<unknown>;
  fetchUpcomingMeetings(): Promise<unknown>;
  fetchMeetingSpeakerRoster(): Promise<unknown>;
  listTagsForMeetings(meetingIds: Id[]): Promise<unknown>;
}

/** Each row with its speakers (roster order, empty when none) and tags (empty when absent). */
export function mergeRows(
  rows: readonly Record<string, unknown>[],
  roster: readonly RosterRow[],
  tagsByMeetingId: TagsByMeetingId | null | undefined,
): MeetingRow[] {
  const speakers = new Map<Id, RowSpeaker[]>();
  for (const r of roster) {
    const list = speakers.get(r.meetingId) ?? [];
    list.push({ id: r.speakerId, label: r.speakerLabel, color: r.speakerColor });
    speakers.set(r.meetingId, list);
  }
  return rows.map((row) => {
    const id = row.id as Id;
    return { ...row, id, speakers: speakers.get(id) ?? [], tags: tagsByMeetingId?.[id] ?? [] };
  });
}

export function createListFetchers(source: ListSource) {
  let roster: Promise<RosterRow[]> | null = null;
  const sharedRoster = (): Promise<RosterRow[]> => {
    if (!roster) {
      const request = source
        .fetchMeetingSpeakerRoster()
        .then((rows) => (Array.isArray(rows) ? (rows as RosterRow[]) : []));
      roster = request;
      const forget = () => {
        if (roster === request) roster = null;
      };
      request.then(forget, forget);
    }
    return roster;
  };

  const merged = async (fetchRows: () => Promise<unknown>): Promise<MeetingRow[]> => {
    const rows = await fetchRows();
    const list = Array.isArray(rows) ? (rows as Record<string, unknown>[]) : [];
    if (list.length === 0) return [];
    const [speakers, tags] = await Promise.all([
      sharedRoster(),
      source.listTagsForMeetings(list.map((r) => r.id as Id)) as Promise<TagsByMeetingId | null>,
    ]);
    return mergeRows(list, speakers, tags);
  };

  return {
    meetings: () => merged(() => source.fetchMeetings()),
    imports: () => merged(() => source.fetchImports()),
    upcoming: () => merged(() => source.fetchUpcomingMeetings()),
  };
}
