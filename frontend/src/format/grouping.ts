// Groups a list by the local day of each item's time: Today, Yesterday, Earlier
// this week (weeks begin on Monday), Last week, then month and year.
//   flattenGroups(groupByDate(rows, (r) => r.createdAt, now))

import { addDays, sameLocalDay, startOfDay } from './dates';

export interface DateGroup<T> {
  label: string;
  items: T[];
}

export type FlatItem<T> =
  | { type: 'header'; label: string; count?: number }
  | { type: 'row'; item: T; first: boolean; last: boolean };

export function dateBucket(t: number, now: number, locale?: string): string {
  const d = new Date(t * 1000);
  const today = startOfDay(new Date(now * 1000));
  if (d >= today || sameLocalDay(d, today)) return 'Today';
  if (sameLocalDay(d, addDays(today, -1))) return 'Yesterday';
  const monday = addDays(today, -((today.getDay() + 6) % 7));
  if (d >= monday) return 'Earlier this week';
  if (d >= addDays(monday, -7)) return 'Last week';
  return d.toLocaleDateString(locale, { month: 'long', year: 'numeric' });
}

export function groupByDate<T>(
  items: readonly T[],
  timeOf: (item: T) => number,
  now: number,
  locale?: string,
): DateGroup<T>[] {
  const groups = new Map<string, DateGroup<T>>();
  for (const item of items) {
    const label = dateBucket(timeOf(item), now, locale);
    let group = groups.get(label);
    if (!group) {
      group = { label, items: [] };
      groups.set(label, group);
    }
    group.items.push(item);
  }
  return [...groups.values()];
}

export function flattenGroups<T>(
  groups: readonly DateGroup<T>[],
  options: { withCount?: boolean } = {},
): FlatItem<T>[] {
  const out: FlatItem<T>[] = [];
  for (const g of groups) {
    if (g.items.length === 0) continue;
    out.push(
      options.withCount
        ? { type: 'header', label: g.label, count: g.items.length }
        : { type: 'header', label: g.label },
    );
    g.items.forEach((item, i) =>
      out.push({ type: 'row', item, first: i === 0, last: i === g.items.length - 1 }),
    );
  }
  return out;
}
