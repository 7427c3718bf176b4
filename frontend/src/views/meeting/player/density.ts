// How densely each moment of the meeting was spoken, and by whom: 240 buckets
// over the strip, each reading 1 at six syllables per second. Lines are broken
// into timed words (from their word timings, or spread evenly over the line)
// and the words' syllables are shared out over the buckets they overlap.
//
//   const cache = createWordCache();
//   const buckets = computeDensity({ committed, pending, axis: 600, live: false, cache });
import { speakerColorIndex } from '../../../format/speaker';
import { sharedPrefix } from '../../../stores/listLineage';

export const BUCKETS = 240;
export const WORD_CACHE_LINES = 4000;
/** Syllables per second that fill a bucket. */
const FULL_RATE = 6;

export interface DensityLine {
  startTime: number;
  endTime: number;
  text: string;
  wordTimings?: string | null;
  speakerId?: string | null;
  speakerColor?: number | string | null;
  important?: boolean;
}

export interface Bucket {
  speech: number;
  live: number;
  dominantSlot: number | null;
  important: boolean;
}

export interface TimedWord {
  start: number;
  end: number;
  syllables: number;
}

const VOWEL_TEXT = 'aeiouyàáâäãåæèéêëìíîïòóôöõøùúûüýÿœ';
const VOWELS = new Set([...VOWEL_TEXT, ...VOWEL_TEXT.toUpperCase()]);
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** Letters and digits, apostrophes, and vowel groups of a word, in one pass (the density's hot path). */
function wordStats(word: string): { alnum: number; apostrophes: number; vowelGroups: number } {
  let alnum = 0;
  let apostrophes = 0;
  let vowelGroups = 0;
  let inVowels = false;
  for (const ch of word) {
    const code = ch.charCodeAt(0);
    const vowel = VOWELS.has(ch);
    if (vowel && !inVowels) vowelGroups++;
    inVowels = vowel;
    if (ch === "'") apostrophes++;
    else if (
      (code >= 97 && code <= 122) ||
      (code >= 65 && code <= 90) ||
      (code >= 48 && code <= 57) ||
      (code > 127 && LETTER_OR_DIGIT.test(ch))
    )
      alnum++;
  }
  return { alnum, apostrophes, vowelGroups };
}

const lengthOf = (stats: ReturnType<typeof wordStats>) => Math.min(0.95, 0.12 + 0.065 * Math.max(1, stats.alnum + stats.apostrophes));
const syllablesOf = (stats: ReturnType<typeof wordStats>) => (stats.vowelGroups > 0 ? stats.vowelGroups : Math.max(1, Math.ceil(stats.alnum / 2)));

/** Seconds a word takes to say, from its letters, digits and apostrophes. */
export const estimatedLength = (word: string): number => lengthOf(wordStats(word));

/** Vowel groups; a word without any counts half its letters and digits, rounded up, at least 1. */
export const syllables = (word: string): number => syllablesOf(wordStats(word));

function parseTimings(text: string | null | undefined): { word: string; start: number; end: number }[] | null {
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(raw) || raw.length === 0) return null;
  const words: { word: string; start: number; end: number }[] = [];
  for (const w of raw) {
    if (typeof w !== 'object' || w === null) continue;
    const r = w as Record<string, unknown>;
    const start = r.startTime ?? r.start;
    const end = r.endTime ?? r.end;
    const word = r.word ?? r.text;
    if (typeof start === 'number' && typeof end === 'number' && typeof word === 'string') words.push({ word, start, end });
  }
  return words.length > 0 ? words : null;
}

/** The line's words with their spans and syllable counts. */
export function lineWords(line: DensityLine): TimedWord[] {
  const timed = parseTimings(line.wordTimings);
  if (timed) {
    return timed.map(({ word, start, end }) => {
      const stats = wordStats(word);
      return { start, end: Math.max(start + 0.08, Math.min(end, start + lengthOf(stats))), syllables: syllablesOf(stats) };
    });
  }
  const words = line.text.split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const share = Math.max(0, line.endTime - line.startTime) / words.length;
  return words.map((word, i) => {
    const start = line.startTime + i * share;
    const stats = wordStats(word);
    return { start, end: start + Math.min(share, lengthOf(stats)), syllables: syllablesOf(stats) };
  });
}

export interface WordCache {
  words(line: DensityLine): TimedWord[];
  readonly size: number;
}

/**
 * Word lists per line, at most 4000 lines by their text; a full cache is
 * emptied at once. The same line object (lines are replaced, never changed)
 * is answered without building its text key, which is most of the cost.
 */
export function createWordCache(limit = WORD_CACHE_LINES): WordCache {
  const map = new Map<string, TimedWord[]>();
  // Held only while the line object lives, so it needs no bound of its own.
  const seen = new WeakMap<DensityLine, TimedWord[]>();
  return {
    words(line) {
      const known = seen.get(line);
      if (known) return known;
      const key = line.wordTimings ? `w${line.wordTimings}` : `t${line.startTime}|${line.endTime}|${line.text}`;
      let words = map.get(key);
      if (!words) {
        if (map.size >= limit) map.clear();
        words = lineWords(line);
        map.set(key, words);
      }
      seen.set(line, words);
      return words;
    },
    get size() {
      return map.size;
    },
  };
}

interface Layer {
  amount: Float64Array;
  /** Seconds per speaker per bucket; the key '' is the entry without a speaker. */
  seconds: Map<string, { slot: number | null; at: Float64Array }>;
  /** 1 for a bucket an important line covers. */
  important: Uint8Array;
  /** The latest end of the lines (-Infinity for none). */
  latestEnd: number;
}

function layer(lines: readonly DensityLine[], axis: number, count: number, cache: WordCache): Layer {
  const grown: Layer = { amount: new Float64Array(count), seconds: new Map(), important: new Uint8Array(count), latestEnd: -Infinity };
  addToLayer(grown, lines, 0, axis, count, cache);
  return grown;
}

/** Adds `lines` from index `from` on to `into`, in order, so a layer grown line by line sums exactly as one built at once. */
function addToLayer(into: Layer, lines: readonly DensityLine[], from: number, axis: number, count: number, cache: WordCache): void {
  const { amount, seconds, important } = into;
  const size = axis / count;
  for (let i = from; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.endTime > into.latestEnd) into.latestEnd = line.endTime;
    if (line.important && line.startTime < axis) {
      const last = Math.min(count - 1, Math.floor(Math.max(line.startTime, line.endTime) / size));
      for (let b = Math.max(0, Math.floor(line.startTime / size)); b <= last; b++) important[b] = 1;
    }
    const known = !!line.speakerId && line.speakerColor !== null && line.speakerColor !== undefined && line.speakerColor !== '';
    const key = known ? line.speakerId! : '';
    let entry = seconds.get(key);
    if (!entry) {
      entry = { slot: known ? speakerColorIndex(line.speakerColor, line.speakerId) : null, at: new Float64Array(count) };
      seconds.set(key, entry);
    }
    for (const word of cache.words(line)) {
      const length = word.end - word.start;
      if (length <= 0) continue;
      const from = Math.max(0, word.start);
      const to = Math.min(axis, word.end);
      if (to <= from) continue;
      const last = Math.min(count - 1, Math.floor(to / size));
      for (let b = Math.floor(from / size); b <= last; b++) {
        const overlap = Math.min(to, (b + 1) * size) - Math.max(from, b * size);
        if (overlap <= 0) continue;
        amount[b]! += (word.syllables * (overlap / length)) / (size * FULL_RATE);
        entry.at[b]! += overlap;
      }
    }
  }
}

/**
 * The committed lines' layer last worked out. While a meeting records, each
 * new line only adds to the end of the committed lines: the layer of the
 * lines before it is kept and the new lines added to it, instead of
 * walking every word of the meeting again.
 */
export interface LayerMemo {
  last: { lines: readonly DensityLine[]; axis: number; count: number; layer: Layer } | null;
}

export const createLayerMemo = (): LayerMemo => ({ last: null });

function committedLayer(lines: readonly DensityLine[], axis: number, count: number, cache: WordCache, memo: LayerMemo | undefined): Layer {
  const last = memo?.last;
  let result: Layer;
  if (last && last.axis === axis && last.count === count && sharedPrefix(last.lines, lines) === last.lines.length) {
    // Grown in place: the memo holds the layer only beside the lines it sums.
    result = last.layer;
    addToLayer(result, lines, last.lines.length, axis, count, cache);
  } else {
    result = layer(lines, axis, count, cache);
  }
  if (memo) memo.last = { lines, axis, count, layer: result };
  return result;
}

function dominant(l: Layer, b: number): number | null {
  let best = 0;
  let slot: number | null = null;
  for (const entry of l.seconds.values()) {
    const s = entry.at[b]!;
    // Strictly more: the first entry reached keeps a tie.
    if (s > best) {
      best = s;
      slot = entry.slot;
    }
  }
  return slot;
}

export interface DensityInput {
  committed: readonly DensityLine[];
  pending: readonly DensityLine[];
  axis: number;
  /** Pending lines are drawn only while live. */
  live: boolean;
  cache: WordCache;
  /** Keeps the committed lines' layer between calls; without it every call starts over. */
  layers?: LayerMemo;
  count?: number;
}

export function computeDensity({ committed, pending, axis, live, cache, layers, count = BUCKETS }: DensityInput): Bucket[] {
  const buckets: Bucket[] = Array.from({ length: count }, () => ({ speech: 0, live: 0, dominantSlot: null, important: false }));
  if (!(axis > 0)) return buckets;
  const said = committedLayer(committed, axis, count, cache, layers);
  const heard = live && pending.length > 0 ? layer(pending, axis, count, cache) : null;
  for (let b = 0; b < count; b++) {
    const bucket = buckets[b]!;
    bucket.important = said.important[b] === 1;
    bucket.speech = Math.min(1, said.amount[b]!);
    bucket.dominantSlot = dominant(said, b);
    if (!heard) continue;
    const pendingSpeech = Math.min(1, heard.amount[b]!);
    if (pendingSpeech <= 0) continue;
    bucket.live = Math.min(pendingSpeech, 1 - bucket.speech);
    if (bucket.speech <= 0) bucket.dominantSlot = dominant(heard, b);
  }
  return buckets;
}

// ---- drawing ----------------------------------------------------------------

export const STRIP_HEIGHT = 39;
export const BASELINE = 28;
export const MARKS_TOP = 37;
export const MARKS_HEIGHT = 2;
const BAR_WIDTH = 0.75;

export interface BarShape {
  height: number;
  opacity: number;
}

/** Height (units) and opacity of a bucket's bar; none for a bucket beyond the reached extent. */
export function barShape(bucket: Bucket, drawn = true): BarShape {
  const total = bucket.speech + bucket.live;
  if (!drawn || total <= 0) return { height: 0, opacity: 1 };
  const saved = bucket.speech / total;
  return { height: Math.max(1, total * BASELINE), opacity: 0.3 + 0.7 * saved };
}

/** The bar of bucket `i` standing on the baseline, with rounded top corners. */
export function barPath(i: number, height: number): string {
  if (height <= 0) return '';
  const x = i + (1 - BAR_WIDTH) / 2;
  const w = BAR_WIDTH;
  const r = Math.min(0.4, w / 2, height);
  const top = BASELINE - height;
  const f = (n: number) => Math.round(n * 1000) / 1000;
  return `M${f(x)} ${BASELINE}V${f(top + r)}Q${f(x)} ${f(top)} ${f(x + r)} ${f(top)}H${f(x + w - r)}Q${f(x + w)} ${f(top)} ${f(x + w)} ${f(top + r)}V${BASELINE}Z`;
}

/** How many buckets lie before the reached extent (the larger of the edge and the last committed line's end). */
export function drawnBuckets(reach: number, axis: number, count = BUCKETS): number {
  if (!(axis > 0)) return 0;
  return Math.min(count, Math.max(0, Math.ceil((reach / axis) * count)));
}

/**
 * The reached extent. `layers`, where it last summed `committed`, answers the
 * lines' latest end without walking them again.
 */
export function reachedExtent(edge: number, committed: readonly DensityLine[], layers?: LayerMemo): number {
  if (layers?.last?.lines === committed) {
    const latest = layers.last.layer.latestEnd;
    return latest > edge ? latest : edge;
  }
  let end = edge;
  for (const line of committed) if (line.endTime > end) end = line.endTime;
  return end;
}

/** Runs of consecutive important buckets, as [first, end) bucket ranges, cut at `drawn`. */
export function importantRuns(buckets: readonly Bucket[], drawn: number): [number, number][] {
  const runs: [number, number][] = [];
  let start = -1;
  for (let b = 0; b <= drawn; b++) {
    const on = b < drawn && buckets[b]?.important === true;
    if (on && start < 0) start = b;
    if (!on && start >= 0) {
      runs.push([start, b]);
      start = -1;
    }
  }
  return runs;
}

/** The bar's colour before the playhead and after it. */
export function barColours(slot: number | null): { played: string; ahead: string } {
  if (slot === null) return { played: 'var(--ink-3)', ahead: 'var(--line-strong)' };
  const colour = `var(--color-speaker-${slot})`;
  return { played: colour, ahead: `color-mix(in oklab, ${colour} 60%, var(--ink-3))` };
}
