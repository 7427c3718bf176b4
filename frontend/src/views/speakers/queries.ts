// The people view's reads through the window's query cache: the list (by
// search text), the review queue and the groups. Each refetches when the back
// end announces its domain.
import { useQuery } from '@tanstack/react-query';
import { SLOW_STALE_TIME_MS } from '../../query/queries';
import { queryKeys } from '../../query/keys';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import { keepsPreviousResults } from './peopleList';
import { reviewItemsOf, speakerEntriesOf, speakerGroupsOf } from './types';

const logged = (tag: string, what: string) => (error: unknown) => {
  console.error(`${tag} ${what} failed:`, error);
  throw error;
};

/** The list for a trimmed search text; the previous answer stays while a related text loads. */
export function useSpeakerList(search: string) {
  const bridge = useSpeakersBridge();
  return useQuery({
    queryKey: queryKeys.speakersList(search),
    queryFn: () =>
      bridge.database.listSpeakers(search === '' ? null : search).then(speakerEntriesOf, logged('[SpeakerBrowser]', 'listing speakers')),
    placeholderData: (previous, previousQuery) => {
      const before = previousQuery?.queryKey[2];
      return typeof before === 'string' && keepsPreviousResults(before, search) ? previous : undefined;
    },
  });
}

export function useReviewQueue() {
  const bridge = useSpeakersBridge();
  return useQuery({
    queryKey: queryKeys.reviewConfirm,
    queryFn: () => bridge.database.listUnreviewedVoiceRefs().then(reviewItemsOf, logged('[SpeakerBrowser]', 'listing voice prints to review')),
  });
}

export function useSpeakerGroups() {
  const bridge = useSpeakersBridge();
  return useQuery({
    queryKey: queryKeys.speakerGroups,
    queryFn: () => bridge.database.listSpeakerGroups().then(speakerGroupsOf, logged('[useSpeakerGroups]', 'listing groups')),
    staleTime: SLOW_STALE_TIME_MS,
  });
}
