// The stored dictations as the history shows them: read from the list
// command, searched, grouped by day and flattened into the virtual list's
// items; the shown text of a row and whether it has a distinct cleaned-up
// version.
//
//   const items = historyItems(readDictations(list), search, Date.now() / 1000);

import { flattenGroups, groupByDate, type FlatItem } from '../../format/grouping';
import { isRecord, num, str } from '../../stores/backend';

export interface Dictation {
  id: string;
  text: string;
  cleanedText: string | null;
  createdAt: number;
  wordCount: number;
  targetApp: string | null;
  refinedWith: string | null;
  syncedFrom: string | null;
}

export type HistoryItem = FlatItem<Dictation>;

/** The list command's rows that can be read, in list order. */
export function readDictations(list: unknown): Dictation[] {
  if (!Array.isArray(list)) return [];
  const out: Dictation[] = [];
  for (const row of list) {
    if (!isRecord(row)) continue;
    const id = str(row.id);
    const createdAt = num(row.createdAt);
    if (id === null || createdAt === null) continue;
    out.push({
      id,
      text: str(row.text) ?? '',
      cleanedText: str(row.cleanedText),
      createdAt,
      wordCount: num(row.wordCount) ?? 0,
      targetApp: str(row.targetApp),
      refinedWith: str(row.refinedWith),
      syncedFrom: str(row.syncedFrom),
    });
  }
  return out;
}

export const hasDistinctCleaned = (d: Dictation): boolean =>
  d.cleanedText !== null && d.cleanedText.trim() !== d.text.trim();

/** The text a row shows: as spoken while switched to it, else the cleaned-up version when there is one. */
export const shownText = (d: Dictation, showingSpoken: boolean): string =>
  (showingSpoken ? d.text : (d.cleanedText ?? d.text)).trim();

export const targetLabel = (d: Dictation): string => d.targetApp ?? 'Clipboard';

export const wordsLabel = (count: number): string => `${count} ${count === 1 ? 'word' : 'words'}`;

/** The dictations whose texts, application or device contain the search, in lower case; all for an empty one. */
export function searchDictations(list: readonly Dictation[], search: string): readonly Dictation[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return list;
  return list.filter(
    (d) =>
      d.text.toLowerCase().includes(needle) ||
      (d.cleanedText?.toLowerCase().includes(needle) ?? false) ||
      targetLabel(d).toLowerCase().includes(needle) ||
      (d.syncedFrom?.toLowerCase().includes(needle) ?? false),
  );
}

/** The rows under their day headers (each with its count), for the virtual list. */
export function historyItems(list: readonly Dictation[], search: string, now: number): HistoryItem[] {
  const found = searchDictations(list, search);
  return flattenGroups(
    groupByDate(found, (d) => d.createdAt, now),
    { withCount: true },
  );
}

/** The newest dictation (largest `createdAt`), or null. */
export function newestDictation(list: readonly Dictation[]): Dictation | null {
  let newest: Dictation | null = null;
  for (const d of list) if (newest === null || d.createdAt > newest.createdAt) newest = d;
  return newest;
}

export const noMatchText = (search: string): string => `No dictations match "${search.trim()}".`;
