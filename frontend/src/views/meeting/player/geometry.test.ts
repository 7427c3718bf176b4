// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  barColours,
  barPath,
  barShape,
  computeDensity,
  createLayerMemo,
  createWordCache,
  drawnBuckets,
  estimatedLength,
  importantRuns,
  lineWords,
  reachedExtent,
  syllables,
  type DensityLine,
} from './density';
import { endedTiming, keyTarget, liveAxis, liveTiming, playheadMark, sliderValues } from './timeline';
import { transportState } from './transport';

const line = (over: Partial<DensityLine> = {}): DensityLine => ({ startTime: 0, endTime: 1, text: 'ba', ...over });
const timings = (...w: [string, number, number][]) =>
  JSON.stringify(w.map(([word, startTime, endTime]) => ({ word, startTime, endTime })));

describe('transport state', () => {
  const player = (hasAudio: boolean, isLoaded: boolean, isProcessing: boolean) => ({ hasAudio, isLoaded, isProcessing });
  it.each([
    ['live', player(true, true, false), true, 'recording'],
    ['live', player(true, true, false), false, 'audio-off'],
    ['ended', player(true, true, false), true, 'playable'],
    ['ended', player(true, true, true), true, 'playable'],
    ['ended', player(false, false, true), true, 'processing'],
    ['ended', player(true, false, false), true, 'processing'],
    ['ended', player(false, false, false), true, 'no-audio'],
    ['ended', player(false, true, false), false, 'no-audio'],
  ] as const)('%s %o, audio recording %s → %s', (kind, p, enabled, expected) => {
    expect(transportState(kind, p, enabled)).toBe(expected);
  });
});

describe('timeline timing', () => {
  it.each([
    [0, 300],
    [120, 300],
    [300, 300],
    [301, 360],
    [3599, 3600],
  ])('live axis of %is is %is', (elapsed, axis) => {
    expect(liveAxis(elapsed)).toBe(axis);
  });

  it('live: edge and head are the elapsed time; the mark leads by one tick', () => {
    const t = liveTiming(120);
    expect(t).toEqual({ axis: 300, edge: 120, head: 120 });
    expect(playheadMark('live', t, false)).toEqual({ fraction: 121 / 300, travelMs: 1000 });
  });

  it('settling glides axis, edge and head from the last live values to the ended ones', () => {
    const input = { lastElapsed: 130, duration: 600, playhead: 40 };
    expect(endedTiming({ ...input, settle: 0 })).toEqual({ axis: 300, edge: 130, head: 130 });
    expect(endedTiming({ ...input, settle: 0.5 })).toEqual({ axis: 450, edge: 365, head: 85 });
    expect(endedTiming({ ...input, settle: 1 })).toEqual({ axis: 600, edge: 600, head: 40 });
    // Eased: a quarter of the way in is an eighth of the way there.
    expect(endedTiming({ ...input, settle: 0.25 }).edge).toBeCloseTo(130 + 470 / 16);
  });

  it('the ended mark stands at the head and glides only while playing', () => {
    const t = { axis: 600, edge: 600, head: 150 };
    expect(playheadMark('ended', t, true)).toEqual({ fraction: 0.25, travelMs: 100 });
    expect(playheadMark('ended', t, false).travelMs).toBe(0);
  });
});

describe('timeline keyboard', () => {
  it.each([
    ['ArrowLeft', false, 100, 95],
    ['ArrowDown', true, 100, 70],
    ['ArrowLeft', false, 3, 0],
    ['ArrowRight', false, 100, 105],
    ['ArrowUp', true, 100, 130],
    ['ArrowRight', true, 590, 600],
    ['Home', false, 100, 0],
    ['End', false, 100, 600],
    ['PageDown', false, 20, 0],
    ['PageUp', false, 100, 130],
    ['PageUp', false, 600, 600],
    ['Enter', false, 100, null],
  ] as const)('%s (shift %s) from %i → %s', (key, shiftKey, current, expected) => {
    expect(keyTarget({ key, shiftKey }, current, 600)).toBe(expected);
  });

  it('names and values the slider by kind', () => {
    expect(sliderValues('live', { axis: 300, edge: 120.4, head: 120.4 })).toEqual({ label: 'Recording timeline', max: 120, now: 120 });
    expect(sliderValues('ended', { axis: 600.4, edge: 600.4, head: 59.6 })).toEqual({ label: 'Playback timeline', max: 600, now: 60 });
  });
});

describe('words of a line', () => {
  it.each([
    ['strength', 1],
    ['idea', 2],
    ['Über', 2],
    ['rhythm', 1],
    ['nth', 2],
    ['42', 1],
    ['2024', 2],
  ])('%s has %i syllable(s)', (word, n) => {
    expect(syllables(word)).toBe(n);
  });

  it('estimates a word from its letters, digits and apostrophes, within 0.95 s', () => {
    expect(estimatedLength("don't")).toBeCloseTo(0.12 + 0.065 * 5);
    expect(estimatedLength('—')).toBeCloseTo(0.185);
    expect(estimatedLength('a'.repeat(40))).toBe(0.95);
  });

  it('spreads a line without timings evenly, each word no longer than its estimate', () => {
    const words = lineWords(line({ startTime: 10, endTime: 14, text: 'hello  big world' }));
    expect(words.map((w) => w.start)).toEqual([10, 10 + 4 / 3, 10 + 8 / 3]);
    expect(words[1]!.end - words[1]!.start).toBeCloseTo(estimatedLength('big'));
    const tight = lineWords(line({ startTime: 0, endTime: 0.3, text: 'extraordinary words' }));
    expect(tight[0]!.end).toBeCloseTo(0.15);
  });

  it('uses word timings, cut at the estimate and at least 0.08 s long', () => {
    const words = lineWords(line({ wordTimings: timings(['hi', 1, 3], ['yo', 4, 4]) }));
    expect(words[0]).toEqual({ start: 1, end: 1 + estimatedLength('hi'), syllables: 1 });
    expect(words[1]!.end).toBeCloseTo(4.08);
  });

  it('caches word lists per line and empties a full cache at once', () => {
    const cache = createWordCache(2);
    const a = line({ text: 'a' });
    expect(cache.words(a)).toBe(cache.words({ ...a }));
    cache.words(line({ text: 'b' }));
    expect(cache.size).toBe(2);
    cache.words(line({ text: 'c' }));
    expect(cache.size).toBe(1);
  });
});

describe('density buckets', () => {
  const cache = () => createWordCache();
  // A 240 s axis gives one-second buckets.
  const density = (committed: DensityLine[], pending: DensityLine[] = [], live = false) =>
    computeDensity({ committed, pending, axis: 240, live, cache: cache() });

  it('reads 1 at six syllables per second and is capped at 1', () => {
    const three = line({ wordTimings: timings(['ba', 0, 0.5], ['ba', 0.5, 1], ['ba', 10, 10.1]) });
    // 'ba' is 0.25 s long: within bucket 0, two words give 2 syllables.
    expect(density([three])[0]!.speech).toBeCloseTo(2 / 6);
    const fast = line({ startTime: 0, endTime: 1, text: Array(12).fill('ba').join(' ') });
    expect(density([fast])[0]!.speech).toBe(1);
  });

  it('shares a word between the buckets it overlaps', () => {
    const straddle = line({ wordTimings: timings(['ba', 0.9, 1.1]) });
    const [b0, b1] = density([straddle]);
    expect(b0!.speech).toBeCloseTo(0.5 / 6);
    expect(b1!.speech).toBeCloseTo(0.5 / 6);
  });

  it('colours a bucket by the speaker heard longest; a tie keeps the first', () => {
    const ann = { speakerId: 'ann', speakerColor: 3 };
    const bob = { speakerId: 'bob', speakerColor: 7 };
    const [b] = density([
      line({ ...ann, wordTimings: timings(['ba', 0, 0.2]) }),
      line({ ...bob, wordTimings: timings(['baba', 0.3, 0.9]) }),
    ]);
    expect(b!.dominantSlot).toBe(7);
    const [tie] = density([
      line({ ...ann, wordTimings: timings(['ba', 0, 0.25]) }),
      line({ ...bob, wordTimings: timings(['ba', 0.5, 0.75]) }),
    ]);
    expect(tie!.dominantSlot).toBe(3);
    const [nobody] = density([line({ speakerId: 'ann', speakerColor: null, wordTimings: timings(['ba', 0, 0.2]) })]);
    expect(nobody!.dominantSlot).toBeNull();
  });

  it('marks every bucket an important line touches', () => {
    const buckets = density([line({ startTime: 2.5, endTime: 4.2, important: true })]);
    expect(buckets.slice(1, 6).map((b) => b.important)).toEqual([false, true, true, true, false]);
    expect(importantRuns(buckets, 240)).toEqual([[2, 5]]);
    expect(importantRuns(buckets, 3)).toEqual([[2, 3]]);
  });

  it('lays pending speech over committed speech, only while live', () => {
    const said = line({ speakerId: 'ann', speakerColor: 3, startTime: 0, endTime: 1, text: Array(5).fill('ba').join(' ') });
    const heard = line({ speakerId: 'bob', speakerColor: 7, startTime: 0, endTime: 2, text: Array(12).fill('ba').join(' ') });
    const [b0, b1] = density([said], [heard], true);
    expect(b0!.speech).toBeCloseTo(5 / 6);
    expect(b0!.live).toBeCloseTo(1 / 6);
    expect(b0!.dominantSlot).toBe(3);
    expect(b1!.dominantSlot).toBe(7);
    expect(density([said], [heard], false)[1]!.live).toBe(0);
  });
});

describe('density kept between calls', () => {
  // A recording's lines: speakers taking turns (one without a colour), some
  // with word timings, words straddling buckets.
  const speakers = [{ speakerId: 'ann', speakerColor: 3 }, { speakerId: 'bob', speakerColor: 7 }, { speakerId: 'cy', speakerColor: null }, {}];
  const recording = Array.from({ length: 60 }, (_, i) =>
    line({
      ...speakers[i % 4],
      startTime: i * 3.7,
      endTime: i * 3.7 + 2.9,
      text: `line ${i} said at some length ba`,
      wordTimings: i % 5 === 0 ? timings(['ba', i * 3.7, i * 3.7 + 0.4], ['baba', i * 3.7 + 0.9, i * 3.7 + 1.6]) : null,
      important: i % 11 === 0,
    }),
  );

  it.each([
    ['lines added one at a time', (n: number) => ({ lines: recording.slice(0, n), axis: 240 })],
    ['lines added several at a time, the axis growing every 20 lines', (n: number) => ({ lines: recording.slice(0, n - (n % 3)), axis: 240 + 60 * Math.floor(n / 20) })],
    ['an earlier line replaced on every call', (n: number) => ({ lines: recording.slice(0, n).map((l, i) => (i === Math.floor(n / 2) ? { ...l, text: `corrected ${n}` } : l)), axis: 240 })],
    ['the list shrinking back', (n: number) => ({ lines: recording.slice(0, n % 2 ? n : n / 2), axis: 240 })],
  ])('with %s answers exactly what a fresh computation does', (_name, step) => {
    const cache = createWordCache();
    const layers = createLayerMemo();
    for (let n = 1; n <= recording.length; n++) {
      const { lines, axis } = step(n);
      const pending = [line({ speakerId: 'bob', speakerColor: 7, startTime: n * 3.7, endTime: n * 3.7 + 1, text: 'and then' })];
      const kept = computeDensity({ committed: lines, pending, axis, live: true, cache, layers });
      expect(kept).toEqual(computeDensity({ committed: lines, pending, axis, live: true, cache: createWordCache() }));
      for (const edge of [0, n * 2, Number.NaN]) expect(reachedExtent(edge, lines, layers)).toBe(reachedExtent(edge, lines));
    }
    expect(computeDensity({ committed: recording, pending: [], axis: 240, live: false, cache }).some((b) => b.speech > 0)).toBe(true);
  });
});

describe('bars', () => {
  it('stands on the baseline with at least one unit; pending speech is faint', () => {
    expect(barShape({ speech: 0, live: 0, dominantSlot: null, important: false })).toEqual({ height: 0, opacity: 1 });
    expect(barShape({ speech: 0.01, live: 0, dominantSlot: null, important: false })).toEqual({ height: 1, opacity: 1 });
    const mixed = barShape({ speech: 0.25, live: 0.25, dominantSlot: 1, important: false });
    expect(mixed.height).toBe(14);
    expect(mixed.opacity).toBeCloseTo(0.65);
    expect(barShape({ speech: 1, live: 0, dominantSlot: 1, important: false }, false).height).toBe(0);
  });

  it('draws a 0.75 unit bar centred in its slot, its corners no rounder than half its width or its height', () => {
    expect(barPath(2, 10)).toBe('M2.125 28V18.375Q2.125 18 2.5 18H2.5Q2.875 18 2.875 18.375V28Z');
    expect(barPath(0, 0.2)).toBe('M0.125 28V28Q0.125 27.8 0.325 27.8H0.675Q0.875 27.8 0.875 28V28Z');
    expect(barPath(0, 0)).toBe('');
  });

  it('cuts the bars at the reached extent and mixes the colour ahead of the playhead', () => {
    expect(drawnBuckets(150, 300)).toBe(120);
    expect(drawnBuckets(0, 0)).toBe(0);
    expect(barColours(4)).toEqual({ played: 'var(--color-speaker-4)', ahead: 'color-mix(in oklab, var(--color-speaker-4) 60%, var(--ink-3))' });
    expect(barColours(null)).toEqual({ played: 'var(--ink-3)', ahead: 'var(--line-strong)' });
  });
});
