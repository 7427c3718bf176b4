// Seeds the cache from the boot payload before the first render. The seeded
// lists carry an update time of 0, so they show at once and are fetched again
// in the background on first use.
//
//   await seedBootPayload(client, () => channel.invoke('boot_payload'));
import type { QueryClient } from '@tanstack/react-query';
import { queryKeys } from './keys';
import { mergeRows, type RosterRow, type TagsByMeetingId } from './lists';

interface BootPayload {
  meetings?: unknown;
  imports?: unknown;
  upcoming?: unknown;
  roster?: unknown;
  tagsByMeetingId?: unknown;
  calendarConnections?: unknown;
}

const rows = (v: unknown) => (Array.isArray(v) ? (v as Record<string, unknown>[]) : []);

/** Fills the cache from `payload`; a missing or empty payload fills nothing. Returns whether it seeded. */
export function seedFromPayload(client: QueryClient, payload: unknown): boolean {
  if (typeof payload !== 'object' || payload === null) return false;
  const p = payload as BootPayload;
  const roster = Array.isArray(p.roster) ? (p.roster as RosterRow[]) : [];
  const tags =
    typeof p.tagsByMeetingId === 'object' && p.tagsByMeetingId !== null
      ? (p.tagsByMeetingId as TagsByMeetingId)
      : null;
  const seeded = { updatedAt: 0 };
  client.setQueryData(queryKeys.meetings, mergeRows(rows(p.meetings), roster, tags), seeded);
  client.setQueryData(queryKeys.upcoming, mergeRows(rows(p.upcoming), roster, tags), seeded);
  client.setQueryData(queryKeys.imports, mergeRows(rows(p.imports), roster, tags), seeded);
  // The cache holds the number of connections; the payload may carry the list.
  const connections = Array.isArray(p.calendarConnections)
    ? p.calendarConnections.length
    : typeof p.calendarConnections === 'number'
      ? p.calendarConnections
      : null;
  if (connections !== null) client.setQueryData(queryKeys.calendarConnections, connections, seeded);
  return true;
}

/** Asks for the boot payload and seeds it; any failure leaves the cache empty. */
export async function seedBootPayload(
  client: QueryClient,
  fetchPayload: () => Promise<unknown>,
): Promise<unknown> {
  let payload: unknown = null;
  try {
    payload = await fetchPayload();
  } catch {
    return null;
  }
  return seedFromPayload(client, payload) ? payload : null;
}
