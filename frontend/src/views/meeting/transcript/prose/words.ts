// The words of a run and the moment each was said: the engine's word
// timings when they match the words one for one, else spread evenly over the
// run (at a speaking pace when the run has no length).
//   runWords('hello there', null, 10, 11) -> [{ text: 'hello', time: 10, … }, { text: 'there', time: 10.5, … }]

export interface Word {
  text: string;
  time: number;
  /** Character offsets within the run's text. */
  start: number;
  end: number;
}

/** Words a second when a run's span says nothing. */
export const SPOKEN_WORDS_PER_SECOND = 2.6;

/** The timings' start times when they parse as a list of `count` entries that all have one. */
export function timingStarts(wordTimings: string | null | undefined, count: number): number[] | null {
  if (!wordTimings) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(wordTimings);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length !== count) return null;
  const starts: number[] = [];
  for (const entry of parsed) {
    const t = entry && typeof entry === 'object' ? (entry as { startTime?: unknown }).startTime : undefined;
    if (typeof t !== 'number' || !Number.isFinite(t)) return null;
    starts.push(t);
  }
  return starts;
}

export function runWords(text: string, wordTimings: string | null | undefined, start: number, end: number): Word[] {
  const spans = Array.from(text.matchAll(/\S+/g), (m) => ({ text: m[0], start: m.index, end: m.index + m[0].length }));
  const n = spans.length;
  const starts = timingStarts(wordTimings, n);
  const duration = end - start > 0 ? end - start : n / SPOKEN_WORDS_PER_SECOND;
  return spans.map((s, i) => ({ ...s, time: starts ? starts[i]! : start + (duration * i) / n }));
}

/** The timings of words `from` to `to` (exclusive), as JSON text, when they matched the words. */
export function sliceTimings(wordTimings: string | null, count: number, from: number, to: number): string | null {
  if (!wordTimings || !timingStarts(wordTimings, count)) return null;
  return JSON.stringify((JSON.parse(wordTimings) as unknown[]).slice(from, to));
}
