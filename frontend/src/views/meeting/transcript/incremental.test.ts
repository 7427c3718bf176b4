// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { AVATAR_RING_PX, createEstimator, estimateItem } from './rows/estimate';
import { keptThen, sharedPrefix } from '../../../stores/listLineage';
import { createIncrementalFilter, createIncrementalMap } from './incremental';
import type { TimelineItem } from './layout';

interface Line {
  id: string;
  pending: boolean;
}

const line = (id: string, pending = false): Line => ({ id, pending });
const base = Array.from({ length: 8 }, (_, i) => line(`l${i}`, i === 7));

// Each step is the next input after the one before, as a live meeting's lines change.
const steps: { name: string; next(lines: Line[]): Line[] }[] = [
  { name: 'the pending line commits and a new one follows', next: (l) => [...l.slice(0, -1), line(l.at(-1)!.id), line('n1', true)] },
  { name: 'a token changes the pending line', next: (l) => [...l.slice(0, -1), { ...l.at(-1)! }] },
  { name: 'a line near the top is edited', next: (l) => l.map((x, i) => (i === 1 ? { ...x } : x)) },
  { name: 'a line in the middle is removed', next: (l) => l.filter((_, i) => i !== 4) },
  { name: 'a line is inserted in the middle', next: (l) => [...l.slice(0, 3), line('split', true), ...l.slice(3)] },
  { name: 'the list is the same array', next: (l) => l },
  { name: 'the lines are the same objects in a new array', next: (l) => [...l] },
  { name: 'the last line is removed', next: (l) => l.slice(0, -1) },
  { name: 'two pending lines arrive', next: (l) => [...l, line('n2', true), line('n3', true)] },
  { name: 'the first of them commits', next: (l) => [...l.slice(0, -2), line('n2'), l.at(-1)!] },
  { name: 'the list is emptied', next: () => [] },
  { name: 'the list is loaded again', next: () => base },
];

describe('incremental map and filter', () => {
  it('find the shared leading part by identity', () => {
    expect(sharedPrefix(base, [...base.slice(0, 5), line('x')])).toBe(5);
    expect(sharedPrefix(base, base.slice(0, 3))).toBe(3);
    expect(sharedPrefix([], base)).toBe(0);
  });

  it('give what a plain map and filter give through a run of changes', () => {
    const map = createIncrementalMap<Line, string>();
    const pending = createIncrementalFilter<Line>();
    const committed = createIncrementalFilter<Line>();
    // Maps that hand back every element, or some, as they are; a filter that keeps all.
    const same = createIncrementalMap<Line, Line>();
    const copyPending = createIncrementalMap<Line, Line>();
    const all = createIncrementalFilter<Line>();
    const copy = (l: Line) => (l.pending ? { ...l } : l);
    let lines = base;
    const check = (name: string) => {
      expect(same(lines, [], (l) => l), name).toEqual(lines);
      const copied = copyPending(lines, [], copy);
      expect(copied, name).toEqual(lines.map(copy));
      copied.forEach((l, i) => expect(l === lines[i], name).toBe(!lines[i]!.pending));
      expect(all(lines, [], () => true), name).toEqual(lines);
      expect(map(lines, [], (l) => `${l.id}:${l.pending}`), name).toEqual(lines.map((l) => `${l.id}:${l.pending}`));
      expect(pending(lines, [], (l) => l.pending), name).toEqual(lines.filter((l) => l.pending));
      const got = committed(lines, [], (l) => !l.pending);
      expect(got, name).toEqual(lines.filter((l) => !l.pending));
      got.forEach((l, i) => expect(l, name).toBe(lines.filter((x) => !x.pending)[i]));
    };
    check('first');
    for (const step of steps) {
      lines = step.next(lines);
      check(step.name);
    }
  });

  it('work out only the lines from the first changed one on, among thousands', () => {
    let lines = Array.from({ length: 5000 }, (_, i) => line(`l${i}`, i === 4999));
    const map = createIncrementalMap<Line, Line>();
    const filter = createIncrementalFilter<Line>();
    let calls = 0;
    const counted = <R,>(fn: (l: Line) => R) => (l: Line) => (calls++, fn(l));
    const both = () => [map(lines, [], counted((l) => (l.pending ? { ...l } : l))), filter(lines, [], counted((l) => !l.pending))];
    both();
    // The pending line commits and a new one follows, as the engine store makes the list.
    lines = keptThen(lines, 4999, [line('l4999'), line('n', true)]);
    calls = 0;
    const [mapped, committed] = both();
    // Two new lines each, and the changed one the filter had kept before it.
    expect(calls).toBeLessThanOrEqual(5);
    expect(mapped).toEqual(lines.map((l) => (l.pending ? { ...l } : l)));
    expect(committed).toEqual(lines.filter((l) => !l.pending));
  });

  it('hand back the last filtered array while it holds the same elements', () => {
    const committed = createIncrementalFilter<Line>();
    const first = committed(base, [], (l) => !l.pending);
    // Only the pending line changes: the committed lines are the same array.
    const token = [...base.slice(0, -1), { ...base.at(-1)! }];
    expect(committed(token, [], (l) => !l.pending)).toBe(first);
    // The pending line commits: a new array.
    const commit = [...base.slice(0, -1), line('l7')];
    expect(committed(commit, [], (l) => !l.pending)).not.toBe(first);
  });

  it('work the result out whole when their deps change', () => {
    const map = createIncrementalMap<Line, string>();
    const filter = createIncrementalFilter<Line>();
    map(base, ['a'], (l) => `a:${l.id}`);
    filter(base, [true], (l) => l.pending);
    expect(map(base, ['b'], (l) => `b:${l.id}`)).toEqual(base.map((l) => `b:${l.id}`));
    expect(filter(base, [false], (l) => !l.pending)).toEqual(base.filter((l) => !l.pending));
  });
});

describe('a list kept up to a place and then another tail', () => {
  const from = ['a', 'b', 'c', 'd'];
  it.each([
    { kept: 4, tail: ['e', 'f'], want: ['a', 'b', 'c', 'd', 'e', 'f'] },
    { kept: 3, tail: ['D', 'e'], want: ['a', 'b', 'c', 'D', 'e'] },
    { kept: 2, tail: ['C'], want: ['a', 'b', 'C'] },
    { kept: 1, tail: [], want: ['a'] },
    { kept: 0, tail: ['x', 'y', 'z', 'w', 'v'], want: ['x', 'y', 'z', 'w', 'v'] },
    { kept: 4, tail: [], want: ['a', 'b', 'c', 'd'] },
  ])('keeps $kept then adds $tail', ({ kept, tail, want }) => {
    const got = keptThen(from, kept, tail);
    expect(got).toEqual(want);
    expect(got).not.toBe(from);
    expect(from).toEqual(['a', 'b', 'c', 'd']);
  });
  // Arrays of arrays keep their elements whole.
  it('adds arrays as elements', () => expect(keptThen([[1]], 1, [[2], [3]])).toEqual([[1], [2], [3]]));
});

describe('the row estimator', () => {
  const segment = (id: string, text: string, important = false): TimelineItem => ({
    kind: 'segment',
    key: `s:${id}`,
    time: 0,
    line: { id, text, important } as never,
    notes: [],
  });

  it('answers as the plain estimate through arrivals, growing text, moves and a new width', () => {
    const estimate = createEstimator();
    const long = 'words '.repeat(40);
    let items = [segment('a', 'short'), segment('b', long), segment('c', 'shorter', true), segment('d', '漢字'.repeat(30))];
    const all = (width: number, texts: Record<string, string> = {}) =>
      items.forEach((item, i) => {
        const text = item.kind === 'segment' ? texts[item.line.id] : undefined;
        expect(estimate(item, width, i === 0, false, text, i)).toBe(estimateItem(item, width, i === 0, false, text));
      });
    all(900);
    items = [...items, segment('e', 'and then')];
    all(900);
    all(900, { e: long });
    items = [items[0]!, segment('split', 'half'), ...items.slice(1)];
    all(900, { e: long });
    all(420);
    expect(estimate(segment('h', ''), 900, false, true, '', 9)).toBe(0);
    expect(estimate(segment('x', 'x'), 900, false, false, undefined, 9)).toBeGreaterThanOrEqual(AVATAR_RING_PX);
  });
});
