// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { AVATAR_RING_PX, createEstimator, estimateItem } from './rows/estimate';
import { sharedPrefix } from '../../../stores/listLineage';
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
    let lines = base;
    const check = (name: string) => {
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
