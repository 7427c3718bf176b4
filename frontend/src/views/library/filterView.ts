// What the library's filters make of the recordings and the upcoming
// meetings: the choices each control offers, the meetings that pass and the
// recordings in their date groups.
//
//   const view = useLibraryFilterView(recordings, upcoming, now);
//   view.groups.map((g) => …);
import { useEffect, useMemo } from 'react';
import type { MeetingRow } from '../../query/lists';
import { applyFilters, filterChoices, pruneSelection, type FilterChoices, type FilteredLists } from './filterRules';
import { useLibraryFilters } from './libraryFilters';

export * from './filterRules';

export type LibraryFilterView = FilterChoices & FilteredLists;

/** The filters applied to the lists against the clock `now` (seconds); prunes stale selections. */
export function useLibraryFilterView(
  recordings: readonly MeetingRow[],
  upcoming: readonly MeetingRow[],
  now: number,
): LibraryFilterView {
  const selectedTagIds = useLibraryFilters((s) => s.selectedTagIds);
  const selectedSpeakerIds = useLibraryFilters((s) => s.selectedSpeakerIds);
  const selectedDateKey = useLibraryFilters((s) => s.selectedDateKey);

  // Apart from the filtering, so the choices keep their identity while only the selection changes.
  const choices = useMemo(() => filterChoices(recordings, upcoming), [recordings, upcoming]);

  useEffect(() => {
    const store = useLibraryFilters.getState();
    const pruned = pruneSelection(store, choices);
    if (pruned === store) return;
    if (pruned.selectedTagIds !== store.selectedTagIds) store.setSelectedTagIds(pruned.selectedTagIds);
    if (pruned.selectedSpeakerIds !== store.selectedSpeakerIds) store.setSelectedSpeakerIds(pruned.selectedSpeakerIds);
    if (pruned.selectedDateKey !== store.selectedDateKey) store.setSelectedDateKey(pruned.selectedDateKey);
  }, [choices]);

  const lists = useMemo(
    () => applyFilters(recordings, upcoming, { selectedTagIds, selectedSpeakerIds, selectedDateKey }, now),
    [recordings, upcoming, now, selectedTagIds, selectedSpeakerIds, selectedDateKey],
  );
  return useMemo(() => ({ ...choices, ...lists }), [choices, lists]);
}
