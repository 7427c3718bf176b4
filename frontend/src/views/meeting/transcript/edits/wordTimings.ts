// Word timings kept in step with a line's text: after an edit the unchanged
// words keep their times, so playback highlighting and the timeline's density
// stay right; new words get a zero-length guess between their neighbours, or,
// with no timed neighbour, a share of the line's own span. A guess never
// leaves the line's span, so a later split cannot move a piece of the line
// elsewhere in the meeting.
//
//   realignWordTimings('see you at ten', 'see you at eleven', line.wordTimings, line)
import type { WordTiming } from '../../types';

/** A line's time span, in seconds of the meeting. */
export interface LineSpan {
  startTime: number;
  endTime: number;
}

type Times = { startTime: number; endTime: number };

/** `at` held inside the span (its ends taken in either order). */
function within(span: LineSpan, at: number): number {
  const lo = Math.min(span.startTime, span.endTime);
  const hi = Math.max(span.startTime, span.endTime);
  return Math.min(hi, Math.max(lo, at));
}

/**
 * The words laid one space apart over the span: each covers the stretch of
 * the span its characters take, so the split of a line at a character lands
 * at the matching time.
 */
function spreadOverSpan(words: readonly string[], span: LineSpan): Times[] {
  const start = Math.min(span.startTime, span.endTime);
  const length = Math.max(span.startTime, span.endTime) - start;
  const units = words.reduce((sum, w) => sum + w.length, 0) + words.length - 1;
  let position = 0;
  return words.map((word) => {
    const from = position;
    position += word.length + 1;
    const at = (p: number) => start + (units > 0 ? (length * p) / units : 0);
    return { startTime: at(from), endTime: at(from + word.length) };
  });
}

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

/**
 * The timings of `newText`, realigned from those of `oldText`; null when there
 * were none. Kept words keep their stored times; every guessed time lies
 * inside `span`, the line's own.
 */
export function realignWordTimings(
  oldText: string,
  newText: string,
  oldTimingsText: string | null | undefined,
  span: LineSpan,
): WordTiming[] | null {
  const old = parseWordTimings(oldTimingsText);
  if (old === null) return null;
  if (old.length === 0) return [];
  const oldWords = wordsOf(oldText);
  const newWords = wordsOf(newText);
  if (newWords.length === 0) return [];

  const times: (Times | null)[] = newWords.map(() => null);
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
  // Nothing survived the edit (a line retyped whole, or a run of Chinese or
  // Japanese, which is one word): no neighbour to guess from.
  if (known.every((t) => t === null)) {
    const spread = spreadOverSpan(newWords, span);
    return newWords.map((word, index) => ({ word, ...spread[index]! }));
  }
  return newWords.map((word, index) => {
    const own = known[index];
    if (own) return { word, ...own };
    let before: number | null = null;
    for (let k = index - 1; k >= 0 && before === null; k--) before = known[k]?.endTime ?? null;
    let after: number | null = null;
    for (let k = index + 1; k < known.length && after === null; k++) after = known[k]?.startTime ?? null;
    const guess = before !== null && after !== null ? (before + after) / 2 : (before ?? after)!;
    const at = within(span, guess);
    return { word, startTime: at, endTime: at };
  });
}

/**
 * Where a split at `offset` (UTF-16 units into the text) falls among the
 * words. The split time lies inside the line's span whatever its words hold.
 */
export function splitWordTimings(
  timingsText: string | null | undefined,
  offset: number,
  line: LineSpan,
): { time: number; first: WordTiming[] | null; second: WordTiming[] | null } {
  const middle = (line.startTime + line.endTime) / 2;
  const timings = parseWordTimings(timingsText);
  if (!timings || timings.length === 0) return { time: middle, first: null, second: null };
  const only = timings.length === 1 ? timings[0]! : null;
  if (only && offset > 0 && offset < only.word.length) {
    // A line of one word (a run of Chinese or Japanese) is cut inside it: the
    // two pieces share its span by their characters.
    const cut = only.startTime + ((only.endTime - only.startTime) * offset) / only.word.length;
    return {
      time: within(line, cut),
      first: [{ word: only.word.slice(0, offset), startTime: only.startTime, endTime: cut }],
      second: [{ word: only.word.slice(offset), startTime: cut, endTime: only.endTime }],
    };
  }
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
  const time = second.length > 0 ? second[0]!.startTime : first[first.length - 1]!.endTime;
  return { time: within(line, time), first, second };
}

export const timingsText = (timings: WordTiming[] | null): string | null => (timings === null ? null : JSON.stringify(timings));
