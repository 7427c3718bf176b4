// The home view's data from the window's query cache: the recordings, the
// upcoming meetings, whether imports exist, the connected calendar accounts
// and the maybe-speakers by meeting.
import { skipToken, useQuery } from '@tanstack/react-query';
import { queryKeys, type Id } from '../../query/keys';
import type { MeetingRow, RowSpeaker } from '../../query/lists';
import { usePage } from '../../windows/PageContext';
import { groupRowMaybes } from './rowRules';

const NO_ROWS: MeetingRow[] = [];

export interface HomeData {
  recordings: MeetingRow[];
  upcoming: MeetingRow[];
  recordingsLoading: boolean;
  recordingsLoaded: boolean;
  upcomingLoading: boolean;
  importsLoading: boolean;
  importsExist: boolean;
  connectionsKnown: boolean;
  connections: number;
  maybes: ReadonlyMap<Id, RowSpeaker[]>;
}

const NO_MAYBES: ReadonlyMap<Id, RowSpeaker[]> = new Map();

export function useHomeData(): HomeData {
  const { queries, bridge } = usePage();
  // The preview page has no back end: every query stays pending.
  const meetings = useQuery(queries?.meetings ?? { queryKey: queryKeys.meetings, queryFn: skipToken });
  const upcoming = useQuery(queries?.upcoming ?? { queryKey: queryKeys.upcoming, queryFn: skipToken });
  const imports = useQuery(queries?.imports ?? { queryKey: queryKeys.imports, queryFn: skipToken });
  const connections = useQuery(queries?.calendarConnections ?? { queryKey: queryKeys.calendarConnections, queryFn: skipToken });
  const maybes = useQuery({
    queryKey: queryKeys.rowMaybes,
    queryFn: bridge ? () => bridge.database.listRowMaybes() : skipToken,
    select: groupRowMaybes,
  });
  const importRows = imports.data as unknown[] | undefined;
  return {
    recordings: (meetings.data as MeetingRow[] | undefined) ?? NO_ROWS,
    upcoming: (upcoming.data as MeetingRow[] | undefined) ?? NO_ROWS,
    recordingsLoading: meetings.isPending,
    recordingsLoaded: meetings.isSuccess,
    upcomingLoading: upcoming.isPending,
    importsLoading: imports.isPending,
    importsExist: Array.isArray(importRows) && importRows.length > 0,
    // A failed count means no account.
    connectionsKnown: !connections.isPending,
    connections: typeof connections.data === 'number' ? connections.data : 0,
    maybes: maybes.data ?? NO_MAYBES,
  };
}
