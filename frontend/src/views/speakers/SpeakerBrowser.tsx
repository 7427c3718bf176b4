// The list of people: search, order, group filter, the review band and the rows.
import { useMemo } from 'react';
import { HelpCircle, UserPlus } from 'lucide-react';
import { ErrorState, IconButton, PageFrame, PageHeader, SearchField, useDebouncedValue } from '../../components/shared';
import { str } from '../../stores/backend';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import { GroupFilter } from './GroupFilter';
import { emptyListText, everyoneHiddenSilent, silentCount, silentToggleText, reviewBandText, visiblePeople, type SortKey } from './peopleList';
import { useReviewQueue, useSpeakerGroups, useSpeakerList } from './queries';
import { Skeleton } from './Skeleton';
import { SortMenu } from './SortMenu';
import { SpeakerGroupBand } from './SpeakerGroupBand';
import { SpeakerListRow } from './SpeakerListRow';

export const SEARCH_DEBOUNCE_MS = 200;

export interface ListControls {
  sort: SortKey;
  groupId: string | null;
  search: string;
  showSilent: boolean;
}

export interface SpeakerBrowserProps {
  controls: ListControls;
  onChange(patch: Partial<ListControls>): void;
}

export function SpeakerBrowser({ controls, onChange }: SpeakerBrowserProps) {
  const bridge = useSpeakersBridge();
  const { selectSpeaker, navigateSpeakersReview } = useNavigationStore.getState();
  const query = useDebouncedValue(controls.search, SEARCH_DEBOUNCE_MS).trim();
  const list = useSpeakerList(query);
  const review = useReviewQueue();
  const groups = useSpeakerGroups();
  const searching = query !== '';
  const entries = list.data;
  const rows = useMemo(
    () => (entries ? visiblePeople(entries, { sort: controls.sort, groupId: controls.groupId, showSilent: controls.showSilent, searching }) : []),
    [entries, controls.sort, controls.groupId, controls.showSilent, searching],
  );
  const silent = useMemo(() => (entries ? silentCount(entries, controls.groupId) : 0), [entries, controls.groupId]);
  const group = controls.groupId === null ? null : (groups.data?.find((g) => g.id === controls.groupId) ?? null);
  const reviewCount = review.data?.length ?? 0;

  const createSpeaker = () =>
    bridge.database.createSpeaker('New speaker').then(
      (speaker) => {
        const id = str((speaker as { id?: unknown } | null)?.id);
        if (id) selectSpeaker(id);
      },
      (error: unknown) => console.error('[SpeakerBrowser] creating a speaker failed:', error),
    );

  const loading = (list.isPending && !list.isError) || (review.isPending && !review.isError);
  return (
    <PageFrame>
      <PageHeader
        title="People"
        actions={
          <>
            <SearchField value={controls.search} onChange={(search) => onChange({ search })} placeholder="Name or email" className="w-56" />
            <SortMenu sort={controls.sort} onSort={(sort) => onChange({ sort })} />
            <GroupFilter groupId={controls.groupId} onFilter={(groupId) => onChange({ groupId })} />
            <IconButton icon={<UserPlus size={14} />} label="New speaker" onClick={() => void createSpeaker()} />
          </>
        }
      />
      {group && <SpeakerGroupBand key={group.id} group={group} onDeleted={() => onChange({ groupId: null })} />}
      {list.isError && !entries ? (
        <ErrorState error={list.error} title="Couldn't load people" />
      ) : loading ? (
        <Skeleton rows={6} />
      ) : (
        <>
          {reviewCount > 0 && (
            <button
              type="button"
              className="mb-3 flex w-full items-start gap-2 rounded-md border border-line bg-sunken p-3 text-left hover:bg-hover"
              onClick={navigateSpeakersReview}
            >
              <HelpCircle size={16} aria-hidden className="mt-0.5 shrink-0 text-ink-2" />
              <span>
                <span className="block text-sm font-medium text-ink">{reviewBandText(reviewCount)}</span>
                <span className="block text-xs text-ink-3">
                  Listening back to and confirming voice prints keeps vorma's recognition of who's speaking accurate.
                </span>
              </span>
            </button>
          )}
          {rows.length === 0 ? (
            <p className="py-10 text-center text-sm text-ink-3">
              {emptyListText({
                search: searching ? query : '',
                allHiddenSilent: everyoneHiddenSilent(entries ?? [], controls.groupId, controls.showSilent),
                groupId: controls.groupId,
              })}
            </p>
          ) : (
            <ul aria-label="People" className="flex flex-col">
              {rows.map((entry) => (
                <SpeakerListRow key={entry.id} entry={entry} onOpen={selectSpeaker} />
              ))}
            </ul>
          )}
          {silent > 0 && !searching && (
            <button type="button" className="mt-2 px-2 text-xs text-ink-3 hover:text-ink" onClick={() => onChange({ showSilent: !controls.showSilent })}>
              {silentToggleText(silent, controls.showSilent)}
            </button>
          )}
        </>
      )}
    </PageFrame>
  );
}
