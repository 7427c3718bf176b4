// Warms a meeting's chrome and chapters and starts its audio check before the
// navigation shows it, so the screen usually opens with its data in place.
//
//   initNavigationStore(backend, { prefetchMeeting: (id) => prefetchMeeting(client, bridge, id) });
import type { QueryClient } from '@tanstack/react-query';
import type { Bridge } from '../../../bridge';
import { meetingQueries } from '../queries';
import type { Id } from '../types';
import { checkAudioAvailability } from './audioAvailability';

export function prefetchMeeting(client: QueryClient, bridge: Bridge, meetingId: Id): void {
  const queries = meetingQueries(bridge);
  void client.prefetchQuery(queries.chrome(meetingId));
  void client.prefetchQuery(queries.chapters(meetingId));
  void checkAudioAvailability(bridge, meetingId);
}
