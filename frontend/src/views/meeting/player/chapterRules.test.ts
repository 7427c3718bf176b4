// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  activeChapterIndex,
  chapterCount,
  decorateChapters,
  dragBounds,
  dragPosition,
  formatChapterTime,
  newChapterTime,
  parseChapterTime,
  stepTarget,
  withChapter,
} from './chapterRules';

const ch = (timestamp: string, title = timestamp) => ({ timestamp, title });

describe('chapter times', () => {
  it.each([
    ['00:00:00', 0],
    ['01:02:03', 3723],
    ['99:59:59', 359_999],
    ['00:05', null],
    ['0:05:00', null],
    ['00:60:00', null],
    ['00:00:60', null],
    ['00:00:00:00', null],
    [' 00:01:00', null],
    ['aa:bb:cc', null],
  ])('%s parses to %s', (text, seconds) => {
    expect(parseChapterTime(text)).toBe(seconds);
  });

  it.each([
    [0, '00:00:00'],
    [59.5, '00:01:00'],
    [3723.4, '01:02:03'],
    [-5, '00:00:00'],
    [400_000, '99:59:59'],
  ])('%s formats as %s', (seconds, text) => {
    expect(formatChapterTime(seconds)).toBe(text);
  });
});

describe('decorated chapters', () => {
  it('leaves out unparseable and too-late times, sorts stably and ends each at the next', () => {
    const list = decorateChapters(
      [ch('00:05:00', 'B'), ch('00:01', 'short'), ch('00:00:30', 'A'), ch('00:11:00', 'late'), ch('00:05:00', 'B2')],
      600,
    );
    expect(list.map((c) => [c.title, c.atSeconds, c.endSeconds, c.durSeconds, c.index])).toEqual([
      ['A', 30, 300, 270, 1],
      ['B', 300, 300, 0, 2],
      ['B2', 300, 600, 300, 3],
    ]);
  });

  it('is empty without a duration', () => {
    expect(decorateChapters([ch('00:00:10')], 0)).toEqual([]);
  });

  it('finds the active chapter: none before the first', () => {
    const list = decorateChapters([ch('00:00:10'), ch('00:01:00')], 600);
    expect([5, 10, 59, 60, 599].map((t) => activeChapterIndex(list, t))).toEqual([null, 1, 1, 2, 2]);
  });
});

describe('adding and moving', () => {
  const list = decorateChapters([ch('00:01:00'), ch('00:02:00'), ch('00:03:00')], 600);

  it.each([
    [61.5, null],
    [62, 62],
    [58.2, null],
    [57.9, 57],
    [600, 599],
    [10.9, 10],
  ])('adding at %s starts at %s', (t, at) => {
    expect(newChapterTime(list, t, 600)).toBe(at);
  });

  it('adds nothing without a duration', () => {
    expect(newChapterTime([], 5, 0)).toBeNull();
  });

  it('keeps a dragged chapter 1 s from its neighbours', () => {
    expect(dragBounds(list, 2, 600)).toEqual({ min: 61, max: 179 });
    expect(dragBounds(list, 1, 600)).toEqual({ min: 0, max: 119 });
    expect(dragBounds(list, 3, 600)).toEqual({ min: 121, max: 600 });
    const bounds = dragBounds(list, 2, 600);
    expect(dragPosition(120, 50, 1000, 600, bounds)).toBe(150);
    expect(dragPosition(120, 500, 1000, 600, bounds)).toBe(179);
    expect(dragPosition(120, -500, 1000, 600, bounds)).toBe(61);
  });

  it('steps between chapters, clamped; from before the first only forward', () => {
    expect(stepTarget(list, null, 1)?.index).toBe(1);
    expect(stepTarget(list, null, -1)).toBeNull();
    expect(stepTarget(list, 1, -1)?.index).toBe(1);
    expect(stepTarget(list, 2, 1)?.index).toBe(3);
    expect(stepTarget(list, 3, 1)?.index).toBe(3);
    expect(stepTarget([], null, 1)).toBeNull();
  });

  it('sends the whole list with one chapter changed', () => {
    expect(withChapter(list, 2, { title: 'Budget' })).toEqual([ch('00:01:00'), ch('00:02:00', 'Budget'), ch('00:03:00')]);
    expect(withChapter(list, 1, { timestamp: '00:00:45' })[0]).toEqual(ch('00:00:45', '00:01:00'));
  });

  it.each([
    [0, 'Add a chapter'],
    [1, '1 chapter'],
    [4, '4 chapters'],
  ])('%i chapters read %s', (n, text) => {
    expect(chapterCount(n)).toBe(text);
  });
});
