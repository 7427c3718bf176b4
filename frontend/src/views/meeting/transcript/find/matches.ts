// Find in the transcript: every occurrence of the query in the searchable
// lines, overlapping ones included ("aa" occurs twice in "aaa").
import type { Id } from '../../types';

export interface FindMatch {
  segmentId: Id;
  offset: number;
}

export const normaliseQuery = (query: string) => query.trim().toLowerCase();

/** Start offsets of every occurrence of a normalised query in a text, overlaps included. */
export function occurrences(text: string, query: string): number[] {
  if (query === '') return [];
  const lower = text.toLowerCase();
  const found: number[] = [];
  for (let at = lower.indexOf(query); at >= 0; at = lower.indexOf(query, at + 1)) found.push(at);
  return found;
}

export function findMatches(lines: readonly { id: Id; text: string }[], query: string): FindMatch[] {
  const q = normaliseQuery(query);
  if (q === '') return [];
  return lines.flatMap((line) => occurrences(line.text, q).map((offset) => ({ segmentId: line.id, offset })));
}

/** The next (or previous) match, wrapping at both ends. */
export function stepMatch(active: number, count: number, backwards: boolean): number {
  if (count === 0) return 0;
  return backwards ? (active - 1 + count) % count : (active + 1) % count;
}

/** The active index after the match list changed: the last match when it shrank below it. */
export function clampActive(active: number, count: number): number {
  return active >= count ? Math.max(0, count - 1) : active;
}

/** "No results", or "3 of 12". */
export function findStatus(active: number, count: number): string {
  return count === 0 ? 'No results' : `${active + 1} of ${count}`;
}
