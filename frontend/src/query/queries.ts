// Query options of the window-wide queries: the library lists, sync
// availability, the calendar connection count, the dictation list and the
// device capabilities. Views that own a query build theirs from `queryKeys`.
//
//   const queries = createQueries(window.database, invokeDirect);
//   useQuery(queries.meetings);
import { queryOptions } from '@tanstack/react-query';
import { FEATURES } from '../boot/features';
import { queryKeys } from './keys';
import { createListFetchers, type ListSource } from './lists';

export const UPCOMING_REFETCH_MS = 60_000;
export const SLOW_STALE_TIME_MS = 60_000;

export interface QuerySource extends ListSource {
  listDictations(): Promise<unknown>;
  listTags(): Promise<unknown>;
  /** `sync_available`. */
  syncAvailable(): Promise<unknown>;
  /** `calendar_list_connections`. */
  listConnections(): Promise<unknown>;
  /** The direct call `device_capabilities_get`. */
  deviceCapabilities(): Promise<unknown>;
}


export function createQueries(source: QuerySource) {
  const lists = createListFetchers(source);
  return {
    meetings: queryOptions({ queryKey: queryKeys.meetings, queryFn: lists.meetings, gcTime: Infinity }),
    imports: queryOptions({ queryKey: queryKeys.imports, queryFn: lists.imports }),
    upcoming: queryOptions({
      queryKey: queryKeys.upcoming,
      queryFn: lists.upcoming,
      gcTime: Infinity,
      refetchInterval: UPCOMING_REFETCH_MS,
      refetchOnWindowFocus: true,
    }),
    tags: queryOptions({
      queryKey: queryKeys.tags,
      queryFn: () => source.listTags(),
      staleTime: SLOW_STALE_TIME_MS,
    }),
    dictations: queryOptions({
      queryKey: queryKeys.dictations,
      queryFn: async () => {
        const list = await source.listDictations();
        return Array.isArray(list) ? list : [];
      },
      gcTime: Infinity,
    }),
    // A failed question counts as not available.
    syncAvailable: queryOptions({
      queryKey: queryKeys.syncAvailable,
      queryFn: () => source.syncAvailable().then((v) => v === true, () => false),
      enabled: FEATURES.sync,
      staleTime: Infinity,
      gcTime: Infinity,
    }),
    calendarConnections: queryOptions({
      queryKey: queryKeys.calendarConnections,
      queryFn: async () => {
        const list = await source.listConnections();
        return Array.isArray(list) ? list.length : 0;
      },
      gcTime: Infinity,
    }),
    deviceCapabilities: queryOptions({
      queryKey: queryKeys.deviceCapabilities,
      queryFn: () => source.deviceCapabilities(),
    }),
  };
}

export type WindowQueries = ReturnType<typeof createQueries>;
