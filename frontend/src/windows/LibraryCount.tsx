// How many meetings the library holds and how many are coming up, read
// through the window's query cache under the lists' own key prefixes, so both
// follow every `db:invalidated` of their domains. A stand-in on the home page
// until the recordings list and the upcoming meetings are built; it asks for
// the bare rows, which need neither the speaker roster nor the tags.
import { useQuery } from '@tanstack/react-query';
import type { Bridge } from '../bridge';
import { queryKeys } from '../query/keys';

function countOf(data: unknown): number | null {
  return Array.isArray(data) ? data.length : null;
}

export function LibraryCount({ bridge }: { bridge: Bridge }) {
  const meetings = countOf(
    useQuery({
      queryKey: [...queryKeys.meetings, 'count'],
      queryFn: () => bridge.database.fetchMeetings(),
    }).data,
  );
  const upcoming = countOf(
    useQuery({
      queryKey: [...queryKeys.upcoming, 'count'],
      queryFn: () => bridge.database.fetchUpcomingMeetings(),
    }).data,
  );
  return (
    <p
      className="muted"
      data-testid="library-count"
      data-count={meetings ?? ''}
      data-upcoming={upcoming ?? ''}
    >
      {meetings === null || upcoming === null
        ? 'Reading the library…'
        : `${meetings} in the library · ${upcoming} coming up`}
    </p>
  );
}
