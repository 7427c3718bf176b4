// The filter triggers' labels (also their tooltips).
import { dateOfKey } from '../../format/dates';
import type { Id } from '../../query/keys';

/** "Filter by speaker", or "Filtering by 2 speakers. Click to change". */
export function filterLabel(noun: 'speaker' | 'tag', count: number): string {
  if (count === 0) return `Filter by ${noun}`;
  return `Filtering by ${count} ${noun}${count === 1 ? '' : 's'}. Click to change`;
}

/** "Filter by date", or "Filtering by " and the day's short date. */
export function dateFilterLabel(selectedDateKey: string | null): string {
  return selectedDateKey === null ? 'Filter by date' : `Filtering by ${dateOfKey(selectedDateKey)}. Click to change`;
}

/** The set with the id added, or removed when it was there. */
export function toggled(set: ReadonlySet<Id>, id: Id): ReadonlySet<Id> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}
