// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { nearBottom, scrollEdges, shownIndex } from './shownTurn';

describe('the shown turn', () => {
  it.each([
    ['nothing listed', 0, null, -1],
    ['no pick: the newest', 3, null, 2],
    ['a pick while the list keeps its length', 3, { index: 0, count: 3 }, 0],
    ['a pick after a new turn arrived', 4, { index: 0, count: 3 }, 3],
    ['a pick after a start-over shortened the list', 1, { index: 2, count: 3 }, 0],
  ])('%s', (_what, listed, pick, index) => expect(shownIndex(listed, pick)).toBe(index));
});

describe('scroll edges', () => {
  it.each([
    [0, 100, 100, 'none'],
    [0, 300, 100, 'bottom'],
    [200, 300, 100, 'top'],
    [50, 300, 100, 'both'],
    [1, 101, 100, 'none'],
  ])('top %d of %d in %d: %s', (top, height, client, edges) => expect(scrollEdges(top, height, client)).toBe(edges));

  it.each([
    [192, true],
    [191, false],
  ])('at %d of 300 in 100 it follows growth: %s', (top, follows) => expect(nearBottom(top, 300, 100)).toBe(follows));
});
