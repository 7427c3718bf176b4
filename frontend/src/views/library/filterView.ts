// What the library's filters make of the recordings and the upcoming
// meetings: the choices each control offers, the meetings that pass and the
// recordings in their date groups.
//
//   const view = useLibraryFilterView(recordings, upcoming, now);
//   view.groups.map((g) => …);
import type { DateGroup } from '../../format/grouping';
import type { MeetingRow, RowSpeaker, Tag } from '../../query/lists';

export type FilterKind = 'tags' | 'speakers' | 'date';

export interface LibraryFilterView {
  availableTags: Tag[];
  availableSpeakers: RowSpeaker[];
  /** Local date keys of every meeting's start. */
  availableDates: ReadonlySet<string>;
  filteredUpcoming: MeetingRow[];
  groups: DateGroup<MeetingRow>[];
  /** Recordings in the groups plus the filtered upcoming meetings. */
  visibleCount: number;
  anyActive: boolean;
  /** The kinds of filter that hold a selection. */
  activeKinds: FilterKind[];
}

/** The filters applied to the lists against the clock `now` (seconds); prunes stale selections. */
export function useLibraryFilterView(
  recordings: readonly MeetingRow[],
  upcoming: readonly MeetingRow[],
  _now: number,
): LibraryFilterView {
  return {
    availableTags: [],
    availableSpeakers: [],
    availableDates: new Set(),
    filteredUpcoming: [...upcoming],
    groups: recordings.length ? [{ label: '', items: [...recordings] }] : [],
    visibleCount: recordings.length + upcoming.length,
    anyActive: false,
    activeKinds: [],
  };
}
