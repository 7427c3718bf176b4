// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  aboveEqualShare,
  barHeight,
  columnHeight,
  densityPoints,
  dotPlaces,
  jitter,
  partnerOpacity,
  scatterX,
  scatterY,
  thinAxis,
  tooltipAlign,
  weekCellOpacity,
} from './chartMath';

describe('axis thinning', () => {
  it.each([
    [0, []],
    [5, [0, 1, 2, 3, 4]],
    [7, [0, 1, 2, 3, 4, 5, 6]],
    [8, [0, 1, 3, 4, 6, 7]],
    [12, [0, 2, 4, 7, 9, 11]],
    [30, [0, 6, 12, 17, 23, 29]],
  ])('%s periods keep %j', (n, kept) => expect(thinAxis(n)).toEqual(kept));

  it.each([
    [13, 4, [0, 4, 8, 12]],
    [3, 4, [0, 1, 2]],
  ])('%s periods thinned to %s keep %j', (n, k, kept) => expect(thinAxis(n, k)).toEqual(kept));
});

describe('bars and columns', () => {
  it.each([
    [0, 10, 0],
    [10, 10, 100],
    [0.1, 10, 6],
    [5, 10, 50],
    [3, 0, 0],
  ])('a bar of %s of %s is %s%% high', (v, max, h) => expect(barHeight(v, max)).toBe(h));

  it.each([
    [0, 10, 0],
    [0.2, 10, 3],
    [5, 10, 50],
    [0.5, 0.5, 50],
  ])('a column of %s of %s is %s%% high', (v, max, h) => expect(columnHeight(v, max)).toBe(h));
});

describe('the dot line', () => {
  it('spreads the values over 10 % to 90 % and marks the average', () => {
    expect(dotPlaces([2, null, 6, 4])).toEqual({ y: [90, null, 10, 50], average: 50 });
  });

  it.each([
    ['one value', [0.5], { y: [90], average: null }],
    ['equal values', [0.5, 0.5], { y: [90, 90], average: 90 }],
    ['nothing known', [null, null], { y: [null, null], average: null }],
  ])('with %s', (_name, values, places) => expect(dotPlaces(values)).toEqual(places));

  it('spans at least a tenth of the largest value', () => {
    // max − min is 1 of 100: the span is 10, so the larger sits 8 % above.
    expect(dotPlaces([99, 100]).y).toEqual([90, 82]);
  });
});

describe('tooltip alignment', () => {
  it.each([
    [0.1, 'start'],
    [0.3, 'center'],
    [0.5, 'center'],
    [0.7, 'center'],
    [0.71, 'end'],
  ])('at %s of the width: %s', (f, align) => expect(tooltipAlign(f)).toBe(align));
});

describe('the scatter', () => {
  it.each([
    [1, false, 46 + (Math.log2(1) - Math.log2(0.8)) / (Math.log2(14) - Math.log2(0.8)) * 440],
    [14, false, 486],
    [40, true, 486],
    [2, true, 46 + (1 - Math.log2(1.6)) / (Math.log2(14) - Math.log2(1.6)) * 440],
  ])('%s people (from two: %s) sit at x %s', (p, fromTwo, x) => expect(scatterX(p, fromTwo)).toBeCloseTo(x, 9));

  it.each([
    [0, (49297 / 233280 - 0.5) * 14],
    [1, ((9301 + 49297) / 233280 - 0.5) * 14],
    [1_700_000_000, (((1_700_000_000 * 9301 + 49297) % 233280) / 233280 - 0.5) * 14],
  ])('a meeting started at %s is nudged by %s', (startedAt, dx) => expect(jitter(startedAt)).toBeCloseTo(dx, 9));

  it('nudges every meeting by less than 7 px either way', () => {
    for (let t = 1_700_000_000; t < 1_700_000_000 + 5000; t += 37) expect(Math.abs(jitter(t))).toBeLessThan(7);
  });

  it.each([
    [0, 1, 210],
    [1, 1, 12],
    [0.5, 1, 111],
    [1.4, 1, 12],
  ])('a value of %s up to %s sits at y %s', (v, max, y) => expect(scatterY(v, max)).toBe(y));

  it.each([
    [0.4, 3, true],
    [0.5, 2, false],
    [0.34, 3, true],
    [0.33, 3, false],
  ])('a contribution of %s among %s is above an equal share: %s', (c, p, above) => expect(aboveEqualShare(c, p)).toBe(above));
});

describe('the density line and shades', () => {
  it('joins the values over 0 to 120 minutes, the largest at the top', () => {
    expect(densityPoints([0, 2, 1])).toEqual([
      [8, 128],
      [190, 8],
      [372, 68],
    ]);
  });

  it.each([
    [0, 4, null],
    [4, 4, 1],
    [1, 4, 0.18 + 0.205],
  ])('a week cell of %s of %s has opacity %s', (n, max, o) => {
    const got = weekCellOpacity(n, max);
    if (o === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(o, 9);
  });

  it.each([
    [1, 0.35],
    [3, 0.55],
    [9, 0.85],
  ])('a partner line of %s shared meetings has opacity %s', (n, o) => expect(partnerOpacity(n)).toBeCloseTo(o, 9));
});
