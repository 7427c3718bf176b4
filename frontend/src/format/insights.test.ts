// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { countOf, insightCount, insightLength, insightShare, turnLength } from './insights';

describe('insight formats', () => {
  it.each([
    [0, '0'],
    [999.6, '1,000'],
    [1234.4, '1,234'],
    [1234567, '1,234,567'],
  ])('count %s reads %s', (n, out) => expect(insightCount(n)).toBe(out));

  it.each([
    [45, '45s'],
    [59.6, '1m'],
    [600, '10m'],
    [3599.4, '59m'],
    [3599.6, '1h 00m'],
    [3900, '1h 05m'],
    [99 * 3600 + 59 * 60, '99h 59m'],
    [123 * 3600, '123h'],
    [1234 * 3600, '1,234h'],
  ])('length %s s reads %s', (s, out) => expect(insightLength(s)).toBe(out));

  it.each([
    [12.4, '12s'],
    [59.5, '1m'],
    [120, '2m'],
    [125, '2m 5s'],
    [3725, '62m 5s'],
  ])('turn of %s s reads %s', (s, out) => expect(turnLength(s)).toBe(out));

  it.each([
    [0, '0%'],
    [0.004, '0%'],
    [0.256, '26%'],
    [1, '100%'],
  ])('share %s reads %s', (x, out) => expect(insightShare(x)).toBe(out));

  it.each([
    [1, '1 utterance'],
    [0, '0 utterances'],
    [2, '2 utterances'],
    [1200, '1,200 utterances'],
  ])('%s counted reads %s', (n, out) => expect(countOf(n, 'utterance')).toBe(out));
});
