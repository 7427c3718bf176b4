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

/** The day boundaries a bucket is decided against, computed once per grouping. */
function bucketer(now: number, locale?: string): (t: number) => string {
  const today = startOfDay(new Date(now * 1000));
  const yesterday = addDays(today, -1);
  const monday = addDays(today, -((today.getDay() + 6) % 7));
  const lastMonday = addDays(monday, -7);
  // Month labels repeat across a long list; formatting each one is the costly part.
  const months = new Map<number, string>();
  return (t) => {
    const d = new Date(t * 1000);
    if (d >= today || sameLocalDay(d, today)) return 'Today';
    if (sameLocalDay(d, yesterday)) return 'Yesterday';
    if (d >= monday) return 'Earlier this week';
    if (d >= lastMonday) return 'Last week';
    const key = d.getFullYear() * 12 + d.getMonth();
    let label = months.get(key);
    if (label === undefined) {
      label = d.toLocaleDateString(locale, { month: 'long', year: 'numeric' });
      months.set(key, label);
    }
    return label;
  };
}

export function dateBucket(t: number, now: number, locale?: string): string {
  return bucketer(now, locale)(t);
}

export function groupByDate<T>(
  items: readonly T[],
  timeOf: (item: T) => number,
  now: number,
  locale?: string,
): DateGroup<T>[] {
  const bucketOf = bucketer(now, locale);
  const groups = new Map<string, DateGroup<T>>();
  for (const item of items) {
    const label = bucketOf(timeOf(item));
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
