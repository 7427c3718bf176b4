// The library filters' pure rules: the choices each control offers, the test
// a meeting must pass, the recordings as date groups, and the pruning of a
// selection that lost its choices. The home view's hook applies them.
//
//   const view = deriveFilterView(recordings, upcoming, selection, now);
import { dateKey, dateOfKey } from '../../format/dates';
import { groupByDate, type DateGroup } from '../../format/grouping';
import type { Id } from '../../query/keys';
import type { MeetingRow, RowSpeaker, Tag } from '../../query/lists';

export type FilterKind = 'tags' | 'speakers' | 'date';

export interface FilterSelection {
  selectedTagIds: ReadonlySet<Id>;
  selectedSpeakerIds: ReadonlySet<Id>;
  selectedDateKey: string | null;
}

// Case and accents do not count when ordering names.
const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** A row's start in seconds, or null when it carries none. */
export function startOf(row: MeetingRow): number | null {
  const t = row.startedAt;
  return typeof t === 'number' && Number.isFinite(t) ? t : null;
}

function collect<T extends { id: Id }>(lists: readonly (readonly MeetingRow[])[], pick: (row: MeetingRow) => readonly T[]): T[] {
  const seen = new Map<Id, T>();
  for (const rows of lists)
    for (const row of rows)
      for (const item of pick(row) ?? []) if (!seen.has(item.id)) seen.set(item.id, item);
  return [...seen.values()];
}

/** Every tag of the upcoming meetings, then of the recordings, once each (the first seen), by name. */
export function availableTags(recordings: readonly MeetingRow[], upcoming: readonly MeetingRow[]): Tag[] {
  return collect([upcoming, recordings], (r) => r.tags).sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
}

/** Every speaker the same way, by label (a missing label sorts as empty). */
export function availableSpeakers(recordings: readonly MeetingRow[], upcoming: readonly MeetingRow[]): RowSpeaker[] {
  return collect([upcoming, recordings], (r) => r.speakers).sort((a, b) => collator.compare(a.label ?? '', b.label ?? ''));
}

/** The local date keys of every meeting's start. */
export function availableDates(recordings: readonly MeetingRow[], upcoming: readonly MeetingRow[]): Set<string> {
  const keys = new Set<string>();
  for (const rows of [upcoming, recordings])
    for (const row of rows) {
      const t = startOf(row);
      if (t !== null) keys.add(dateKey(t));
    }
  return keys;
}

/** AND across the three kinds, OR among the values of one kind; an empty kind lets all pass. */
export function passesFilters(row: MeetingRow, selection: FilterSelection): boolean {
  const { selectedTagIds: tags, selectedSpeakerIds: speakers, selectedDateKey: day } = selection;
  if (tags.size > 0 && !(row.tags ?? []).some((t) => tags.has(t.id))) return false;
  if (speakers.size > 0 && !(row.speakers ?? []).some((s) => speakers.has(s.id))) return false;
  if (day !== null) {
    const t = startOf(row);
    if (t === null || dateKey(t) !== day) return false;
  }
  return true;
}

export function activeKinds(selection: FilterSelection): FilterKind[] {
  const kinds: FilterKind[] = [];
  if (selection.selectedTagIds.size > 0) kinds.push('tags');
  if (selection.selectedSpeakerIds.size > 0) kinds.push('speakers');
  if (selection.selectedDateKey !== null) kinds.push('date');
  return kinds;
}

/** With a day chosen, one group labelled with its short date (none when empty); else the shared date groups. */
export function groupRecordings(
  passing: readonly MeetingRow[],
  selectedDateKey: string | null,
  now: number,
): DateGroup<MeetingRow>[] {
  if (selectedDateKey !== null)
    return passing.length === 0 ? [] : [{ label: dateOfKey(selectedDateKey), items: [...passing] }];
  return groupByDate(passing, (r) => startOf(r) ?? 0, now);
}

/** The selection without ids no longer offered; the same object when nothing was dropped. */
export function pruneIds(selected: ReadonlySet<Id>, available: readonly { id: Id }[]): ReadonlySet<Id> {
  if (selected.size === 0) return selected;
  const offered = new Set(available.map((a) => a.id));
  let dropped = false;
  for (const id of selected) if (!offered.has(id)) dropped = true;
  if (!dropped) return selected;
  return new Set([...selected].filter((id) => offered.has(id)));
}

/** The chosen day, or null once no meeting starts on it. */
export function pruneDate(selected: string | null, dates: ReadonlySet<string>): string | null {
  return selected !== null && !dates.has(selected) ? null : selected;
}

export interface FilterChoices {
  availableTags: Tag[];
  availableSpeakers: RowSpeaker[];
  availableDates: ReadonlySet<string>;
}

export function filterChoices(recordings: readonly MeetingRow[], upcoming: readonly MeetingRow[]): FilterChoices {
  return {
    availableTags: availableTags(recordings, upcoming),
    availableSpeakers: availableSpeakers(recordings, upcoming),
    availableDates: availableDates(recordings, upcoming),
  };
}

export interface FilteredLists {
  filteredUpcoming: MeetingRow[];
  groups: DateGroup<MeetingRow>[];
  /** Recordings in the groups plus the filtered upcoming meetings. */
  visibleCount: number;
  anyActive: boolean;
  activeKinds: FilterKind[];
}

/** The meetings that pass one selection, the recordings grouped against the clock `now` (seconds). */
export function applyFilters(
  recordings: readonly MeetingRow[],
  upcoming: readonly MeetingRow[],
  selection: FilterSelection,
  now: number,
): FilteredLists {
  const filteredUpcoming = upcoming.filter((r) => passesFilters(r, selection));
  const passing = recordings.filter((r) => passesFilters(r, selection));
  const kinds = activeKinds(selection);
  return {
    filteredUpcoming,
    groups: groupRecordings(passing, selection.selectedDateKey, now),
    visibleCount: passing.length + filteredUpcoming.length,
    anyActive: kinds.length > 0,
    activeKinds: kinds,
  };
}

/** The selection with every id or day no longer offered dropped; the same object when nothing was. */
export function pruneSelection(selection: FilterSelection, choices: FilterChoices): FilterSelection {
  const selectedTagIds = pruneIds(selection.selectedTagIds, choices.availableTags);
  const selectedSpeakerIds = pruneIds(selection.selectedSpeakerIds, choices.availableSpeakers);
  const selectedDateKey = pruneDate(selection.selectedDateKey, choices.availableDates);
  if (
    selectedTagIds === selection.selectedTagIds &&
    selectedSpeakerIds === selection.selectedSpeakerIds &&
    selectedDateKey === selection.selectedDateKey
  )
    return selection;
  return { selectedTagIds, selectedSpeakerIds, selectedDateKey };
}

/** Everything the library shows for one selection: the choices and the filtered lists. */
export function deriveFilterView(
  recordings: readonly MeetingRow[],
  upcoming: readonly MeetingRow[],
  selection: FilterSelection,
  now: number,
): FilterChoices & FilteredLists {
  return { ...filterChoices(recordings, upcoming), ...applyFilters(recordings, upcoming, selection, now) };
}
