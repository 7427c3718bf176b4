// The cache's event listeners: `db:invalidated` refetches by domain, a few
// events patch the cached lists in place, sync status replaces its value and
// calendar status refreshes the connection count. Started once per page.
//
//   initQueryCacheListeners(client, core);
import type { QueryClient } from '@tanstack/react-query';
import type { Unlisten } from '../bridge/core';
import { applyInvalidation, broadcastDomains } from './invalidation';
import { queryKeys } from './keys';
import { patchSpeakerAssigned, patchSpeakerColor, patchSpeakerRenamed, patchTitle } from './patches';

/** The listening half of the bridge (`BridgeCore` fits). */
export interface Listen {
  listen(event: string, cb: (payload: unknown) => void): Unlisten;
}

/** Starts the listeners without the single-start guard; returns the function that stops them. */
export function createQueryCacheListeners(client: QueryClient, core: Listen): Unlisten {
  const stops = [
    core.listen('db:invalidated', (payload) => {
      void applyInvalidation(client, broadcastDomains(payload));
    }),
    core.listen('speaker:assigned', (payload) => patchSpeakerAssigned(client, payload)),
    core.listen('speaker:color_updated', (payload) => patchSpeakerColor(client, payload)),
    core.listen('meeting:title_updated', (payload) => patchTitle(client, payload)),
    core.listen('speaker:renamed', (payload) => patchSpeakerRenamed(client, payload)),
    core.listen('sync:status', (payload) => {
      client.setQueryData(queryKeys.syncStatus, payload);
    }),
    core.listen('calendar:status', () => {
      void client.invalidateQueries({ queryKey: queryKeys.calendarConnections });
    }),
  ];
  return () => stops.forEach((stop) => stop());
}

let started = false;

export function initQueryCacheListeners(client: QueryClient, core: Listen): void {
  if (started) throw new Error('initQueryCacheListeners() was called twice — single-call.');
  started = true;
  createQueryCacheListeners(client, core);
}

/**
 * Refreshes the meeting list when the recording's meeting changes to a new
 * one; feed it the engine store's active meeting id on every change.
 */
export function createSessionInvalidator(client: QueryClient) {
  let previous: string | null = null;
  return (activeMeetingId: string | null | undefined): void => {
    const id = activeMeetingId || null;
    const changed = id !== null && id !== previous;
    previous = id;
    if (changed) void applyInvalidation(client, ['meetings']);
  };
}

/** Runs `react` when a broadcast names any of `domains` (for views with their own refresh). */
export function onDomains(
  core: Listen,
  domains: readonly string[],
  react: (named: string[]) => void,
): Unlisten {
  return core.listen('db:invalidated', (payload) => {
    const named = broadcastDomains(payload).filter((d) => domains.includes(d));
    if (named.length > 0) react(named);
  });
}
