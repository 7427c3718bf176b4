// From a `db:invalidated` broadcast to the cache keys it makes stale: each
// domain's own prefix plus the derived data built from it.
//
//   applyInvalidation(client, ['speakers']);
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { queryKeys } from './keys';

const FEEDS_INSIGHTS = new Set(['meetings', 'transcript', 'participants', 'speakers', 'upcoming']);
const FEEDS_ROW_MAYBES = new Set(['meetings', 'participants', 'speakers']);
const FEEDS_UNCLAIMED = new Set(['meetingChrome', 'transcript', 'participants', 'speakers']);

/** The prefixes to invalidate for one broadcast, in order, each once. */
export function invalidationKeys(domains: readonly string[]): QueryKey[] {
  const keys: QueryKey[] = [];
  const seen = new Set<string>();
  const add = (key: QueryKey) => {
    const id = JSON.stringify(key);
    if (seen.has(id)) return;
    seen.add(id);
    keys.push(key);
  };
  for (const domain of domains) {
    add([domain]);
    if (FEEDS_INSIGHTS.has(domain)) add(queryKeys.insights);
    if (FEEDS_ROW_MAYBES.has(domain)) add(queryKeys.rowMaybes);
    if (FEEDS_UNCLAIMED.has(domain)) add(queryKeys.unclaimedLinesRoot);
  }
  const has = (d: string) => domains.includes(d);
  if (has('actionPoints') || has('upcoming')) add(queryKeys.seriesHistoryRoot);
  if (has('speakers') || has('transcript')) add(queryKeys.paletteSearchRoot);
  if (has('activity')) add(queryKeys.deviceCapabilities);
  return keys;
}

/** The domains of a broadcast payload; anything malformed names none. */
export function broadcastDomains(payload: unknown): string[] {
  const domains = (payload as { domains?: unknown } | null)?.domains;
  return Array.isArray(domains) ? domains.filter((d): d is string => typeof d === 'string') : [];
}

export function applyInvalidation(client: QueryClient, domains: readonly string[]): Promise<void> {
  return Promise.all(
    invalidationKeys(domains).map((queryKey) => client.invalidateQueries({ queryKey })),
  ).then(() => {});
}
