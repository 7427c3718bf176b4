// Word timings kept in step with a line's text: after an edit the unchanged
// words keep their times, so playback highlighting and the timeline's density
// stay right; new words get a zero-length guess between their neighbours.
//
//   realignWordTimings('see you at ten', 'see you at eleven', line.wordTimings)
import type { WordTiming } from '../../types';

/** The line's word timings, or null when absent or not a list of timed words. */
export function parseWordTimings(text: string | null | undefined): WordTiming[] | null {
  if (text == null || text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  const timed = (e: unknown): e is WordTiming =>
    typeof e === 'object' &&
    e !== null &&
    typeof (e as WordTiming).startTime === 'number' &&
    typeof (e as WordTiming).endTime === 'number';
  return value.every(timed) ? value.map((e) => ({ word: String(e.word ?? ''), startTime: e.startTime, endTime: e.endTime })) : null;
}

export const wordsOf = (text: string): string[] => text.split(/\s+/).filter(Boolean);

/** Index pairs (old, new) of the longest common subsequence, in order. */
function commonWords(a: readonly string[], b: readonly string[]): [number, number][] {
  const n = a.length;
  const m = b.length;
  const table: Uint32Array[] = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = 1; i <= n; i++)
    for (let j = 1; j <= m; j++)
      table[i]![j] = a[i - 1] === b[j - 1] ? table[i - 1]![j - 1]! + 1 : Math.max(table[i - 1]![j]!, table[i]![j - 1]!);
  const pairs: [number, number][] = [];
  let i = n;
  let j = m;
  while (i > 0 && j > 0) {
    if (a[i - 1] === b[j - 1]) {
      pairs.push([i - 1, j - 1]);
      i--;
      j--;
    } else if (table[i - 1]![j]! >= table[i]![j - 1]!) i--;
    else j--;
  }
  return pairs.reverse();
}

/** The timings of `newText`, realigned from those of `oldText`; null when there were none. */
export function realignWordTimings(oldText: string, newText: string, oldTimingsText: string | null | undefined): WordTiming[] | null {
  const old = parseWordTimings(oldTimingsText);
  if (old === null) return null;
  if (old.length === 0) return [];
  const oldWords = wordsOf(oldText);
  const newWords = wordsOf(newText);
  if (newWords.length === 0) return [];

  const times: ({ startTime: number; endTime: number } | null)[] = newWords.map(() => null);
  const pairs = commonWords(oldWords, newWords);
  for (const [o, n] of pairs) {
    const t = old[o];
    if (t) times[n] = { startTime: t.startTime, endTime: t.endTime };
  }
  // One old word replaced by one new word between two kept words keeps its time.
  for (let k = 1; k < pairs.length; k++) {
    const [o0, n0] = pairs[k - 1]!;
    const [o1, n1] = pairs[k]!;
    if (o1 - o0 === 2 && n1 - n0 === 2 && times[n0 + 1] === null) {
      const t = old[o0 + 1];
      if (t) times[n0 + 1] = { startTime: t.startTime, endTime: t.endTime };
    }
  }
  const known = times.slice();
  return newWords.map((word, index) => {
    const own = known[index];
    if (own) return { word, ...own };
    let before: number | null = null;
    for (let k = index - 1; k >= 0 && before === null; k--) before = known[k]?.endTime ?? null;
    let after: number | null = null;
    for (let k = index + 1; k < known.length && after === null; k++) after = known[k]?.startTime ?? null;
    const at = before !== null && after !== null ? (before + after) / 2 : (before ?? after ?? 0);
    return { word, startTime: at, endTime: at };
  });
}

/** Where a split at `offset` (UTF-16 units into the text) falls among the words. */
export function splitWordTimings(
  timingsText: string | null | undefined,
  offset: number,
  line: { startTime: number; endTime: number },
): { time: number; first: WordTiming[] | null; second: WordTiming[] | null } {
  const middle = (line.startTime + line.endTime) / 2;
  const timings = parseWordTimings(timingsText);
  if (!timings || timings.length === 0) return { time: middle, first: null, second: null };
  let count = 0;
  let cut = timings.length;
  for (let k = 0; k < timings.length; k++) {
    if (count >= offset) {
      cut = k;
      break;
    }
    count += timings[k]!.word.length + (k < timings.length - 1 ? 1 : 0);
  }
  const first = timings.slice(0, cut);
  const second = timings.slice(cut);
  const time = second.length > 0 ? second[0]!.startTime : first.length > 0 ? first[first.length - 1]!.endTime : middle;
  return { time, first, second };
}

export const timingsText = (timings: WordTiming[] | null): string | null => (timings === null ? null : JSON.stringify(timings));
