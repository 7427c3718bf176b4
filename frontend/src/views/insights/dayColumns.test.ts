// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { blockOpacity, blockPlace, dayLabelEvery, daysBetween, hourSpan } from './dayColumns';

const at = (d: number, h: number, m = 0) => new Date(2025, 2, d, h, m).getTime() / 1000;

describe('day columns', () => {
  it.each([
    [7, 1],
    [14, 1],
    [15, 5],
    [20, 5],
    [31, 5],
    [32, 14],
    [90, 14],
  ])('%s days are labelled every %s', (days, every) => expect(dayLabelEvery(days)).toBe(every));

  it.each([
    ['office hours', [{ startedAt: at(3, 9), endedAt: at(3, 10) }], { from: 8, to: 19 }],
    ['an early start and a late end', [{ startedAt: at(3, 6, 30), endedAt: at(3, 7) }, { startedAt: at(4, 20), endedAt: at(4, 21, 15) }], { from: 6, to: 22 }],
    ['a meeting past midnight', [{ startedAt: at(3, 23), endedAt: at(4, 1) }], { from: 8, to: 24 }],
    ['none', [], { from: 8, to: 19 }],
  ])('the hours of %s', (_name, meetings, span) => expect(hourSpan(meetings)).toEqual(span));

  it.each([
    [0, 0.35],
    [0.25, 0.675],
    [0.5, 1],
    [0.9, 1],
    [null, 0.35],
  ])('a block with your share %s has opacity %s', (share, opacity) => expect(blockOpacity(share)).toBeCloseTo(opacity, 9));

  it('spans the days from the first to the last inclusive', () => {
    expect(daysBetween('2025-02-27', '2025-03-02')).toEqual(['2025-02-27', '2025-02-28', '2025-03-01', '2025-03-02']);
  });

  it.each([
    ['an hour from 9', { startedAt: at(3, 9), endedAt: at(3, 10) }, { top: (1 / 11) * 100, height: (1 / 11) * 100 }],
    ['a minute, at least the least height', { startedAt: at(3, 8), endedAt: at(3, 8, 1) }, { top: 0, height: 1.2 }],
  ])('a block of %s', (_name, meeting, place) => {
    const got = blockPlace(meeting, { from: 8, to: 19 }, 1.2);
    expect(got.top).toBeCloseTo(place.top, 9);
    expect(got.height).toBeCloseTo(place.height, 9);
  });
});
