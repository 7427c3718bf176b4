// The checklist's pure rules: which rows a search shows, in what order, and
// how the keyboard highlight moves.

/** The searched text trimmed and lower-cased; empty means no search. */
export const normalizedQuery = (text: string) => text.trim().toLowerCase();

/**
 * With a search, the selected items that do not match come first (so a
 * selection never hides), then the matching ones; without, all in order.
 */
export function checklistRows<T>(
  items: readonly T[],
  query: string,
  isSelected: (item: T) => boolean,
  searchTextOf: (item: T) => string,
): { rows: T[]; matched: number } {
  const q = normalizedQuery(query);
  if (q === '') return { rows: [...items], matched: items.length };
  const matches = (item: T) => searchTextOf(item).toLowerCase().includes(q);
  const matching = items.filter(matches);
  const keptSelected = items.filter((item) => isSelected(item) && !matches(item));
  return { rows: [...keptSelected, ...matching], matched: matching.length };
}

/** The highlight after a step, wrapping around at both ends. */
export function wrapIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}
