// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { heatGrid, heatLevel, heatStart } from './heatMap';

describe('heat map levels', () => {
  it.each([
    ['the shorter of two days', 600, [600, 1200], 0.18],
    ['the longer of two days', 1200, [1200, 600], 1],
    ['a single day', 300, [300], 0.18],
    ['the middle of five', 3, [1, 2, 3, 4, 5], 0.6],
    ['the second of five', 2, [1, 2, 3, 4, 5], 0.38],
    ['the fourth of five', 4, [1, 2, 3, 4, 5], 0.82],
    ['a tie takes the first equal value', 2, [1, 2, 2, 2, 5], 0.38],
  ])('%s', (_name, seconds, values, level) => expect(heatLevel(seconds, values)).toBe(level));
});

describe('the heat map grid', () => {
  // March 2025 starts on a Saturday.
  const grid = heatGrid({
    start: '2025-03-01',
    lastDay: '2025-03-31',
    firstDay: '2025-03-04',
    daySeconds: [
      { date: '2025-03-05', seconds: 600 },
      { date: '2025-03-12', seconds: 1800 },
    ],
  });

  it('starts on the Monday on or before the start, one column a week', () => {
    expect(grid.map((w) => w.days[0]!.key)).toEqual(['2025-02-24', '2025-03-03', '2025-03-10', '2025-03-17', '2025-03-24', '2025-03-31']);
  });

  it('blanks days outside the period and outlines days before the first use', () => {
    const first = grid[0]!.days;
    expect(first.map((d) => d.blank)).toEqual([true, true, true, true, true, false, false]);
    expect(grid[1]!.days.slice(0, 3).map((d) => d.beforeFirstUse)).toEqual([true, false, false]);
  });

  it('shades the days with meeting time by rank and leaves the rest empty', () => {
    const day = (key: string) => grid.flatMap((w) => w.days).find((d) => d.key === key)!;
    expect([day('2025-03-05').level, day('2025-03-12').level, day('2025-03-06').level]).toEqual([0.18, 1, null]);
  });

  it('names the month above the first column and a column whose Monday is in the first week', () => {
    expect(grid.map((w) => w.month)).toEqual([true, true, false, false, false, false]);
  });

  it.each([
    ['allTime', '2024-06-02', '2024-07-01', '2024-06-02'],
    ['last12Months', '2024-06-02', '2024-07-01', '2024-07-01'],
  ])('%s starts at %s', (range, firstDay, firstKey, start) => expect(heatStart(range, firstDay, firstKey, 0)).toBe(start));
});
