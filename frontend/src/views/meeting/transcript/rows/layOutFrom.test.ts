// @vitest-environment node
import { Virtualizer, type VirtualizerOptions } from '@tanstack/react-virtual';
import { describe, expect, it } from 'vitest';
import { derivedFrom } from '../../../../stores/listLineage';
import type { TranscriptLine } from '../../types';
import type { TimelineItem } from '../layout';
import { createFirstPending, createLayOutFrom, firstChangedRow, type LaidOutRows } from './layOutFrom';

const line = (id: string, text: string, pending = false): TimelineItem => ({
  kind: 'segment',
  key: `s:${id}`,
  time: 0,
  line: { id, text, state: pending ? 'pending' : 'committed' } as TranscriptLine,
  notes: [],
});

const note = (id: string): TimelineItem => ({ kind: 'note', key: `n:${id}`, time: 0, note: { id } } as never);

/** The rows as the list hands them over: items, width, live text of pending lines. */
interface Scene {
  items: TimelineItem[];
  width: number;
  live: Map<string, string>;
}

// An estimate that reads what the list's does: the item, the width, a pending line's live text.
function estimate(scene: Scene, index: number): number {
  const item = scene.items[index]!;
  if (item.kind !== 'segment') return 0;
  const text = item.line.state === 'pending' ? (scene.live.get(item.line.id) ?? item.line.text) : item.line.text;
  return 20 + Math.ceil((text.length * 8) / scene.width) * 10;
}

function options(scene: Scene): VirtualizerOptions<HTMLDivElement, Element> {
  const items = scene.items;
  return {
    count: items.length,
    getScrollElement: () => null,
    estimateSize: (i) => estimate(scene, i),
    getItemKey: (i) => items[i]!.key,
    scrollToFn: () => {},
    observeElementRect: () => {},
    observeElementOffset: () => {},
  };
}

/** Lays the rows out (as the list's total size does) and lists them. */
const layOutNow = (v: Virtualizer<HTMLDivElement, Element>) => v.getTotalSize();

const laidOut = (v: Virtualizer<HTMLDivElement, Element>) => {
  const total = layOutNow(v);
  const all = v.measurementsCache;
  return [`${all.length} rows, ${total} px`, ...Array.from({ length: all.length }, (_, i) => `${all[i]!.key}@${all[i]!.start}+${all[i]!.size}`)];
};

/** `items` with `at` replaced by `by`, noted as made from it (as the live lists are). */
function changed(items: TimelineItem[], at: number, remove: number, ...by: TimelineItem[]): TimelineItem[] {
  const next = [...items.slice(0, at), ...by, ...items.slice(at + remove)];
  derivedFrom(next, items, at);
  return next;
}

const base = Array.from({ length: 40 }, (_, i) => (i === 12 ? note('a') : line(`l${i}`, `line ${i} `.repeat(i % 5))));

// Each step changes the scene as a live meeting does; `resize` measures a
// drawn row after the change, `resizeBefore` before it (ahead of the layout
// the change brings).
type Resize = (s: Scene) => [number, number];
const steps: { name: string; next(s: Scene): Partial<Scene>; resize?: Resize; resizeBefore?: Resize }[] = [
  { name: 'a pending line arrives', next: (s) => ({ items: changed(s.items, s.items.length, 0, line('p1', 'and', true)) }) },
  { name: 'its row is measured', next: () => ({}), resize: (s) => [s.items.length - 1, 77] },
  { name: 'its live text grows (the items stay)', next: () => ({ live: new Map([['p1', 'and then some more words here'.repeat(3)]]) }) },
  {
    name: 'it commits and another pending line follows',
    next: (s) => ({ items: changed(s.items, s.items.length - 1, 1, line('p1', 'and then'), line('p2', '', true)) }),
  },
  { name: 'a second channel\'s pending line arrives', next: (s) => ({ items: changed(s.items, s.items.length, 0, line('p3', 'yes', true)) }) },
  { name: 'the earlier pending line grows unmeasured', next: () => ({ live: new Map([['p2', 'a long sentence '.repeat(9)]]) }) },
  { name: 'a line arrives after both', next: (s) => ({ items: changed(s.items, s.items.length, 0, line('p4', 'ok', true)) }) },
  { name: 'a row near the top is measured', next: () => ({}), resize: () => [3, 51] },
  {
    name: 'a row near the top is measured again as a line arrives',
    next: (s) => ({ items: changed(s.items, s.items.length, 0, line('p4b', 'so', true)) }),
    resizeBefore: () => [4, 63],
  },
  { name: 'a line in the middle is edited', next: (s) => ({ items: changed(s.items, 20, 1, line('l20', 'corrected words')) }) },
  { name: 'a line is split in two', next: (s) => ({ items: changed(s.items, 8, 1, line('l8', 'first'), line('l8b', 'second half')) }) },
  { name: 'a line is removed', next: (s) => ({ items: changed(s.items, 5, 1) }) },
  { name: 'the list is narrower', next: () => ({ width: 100 }) },
  { name: 'a line arrives on the narrower list', next: (s) => ({ items: changed(s.items, s.items.length, 0, line('p5', 'more', true)) }) },
  { name: 'the same items in a list made without a note', next: (s) => ({ items: [...s.items] }) },
  { name: 'the list is emptied', next: () => ({ items: [] }) },
  { name: 'the list is loaded again', next: () => ({ items: base }) },
];

describe('laying the rows out from the first changed one', () => {
  it('gives what the virtualiser lays out whole, through a live meeting\'s changes', () => {
    let scene: Scene = { items: base, width: 600, live: new Map() };
    const plain = new Virtualizer(options(scene));
    const quick = new Virtualizer(options(scene));
    const firstPending = createFirstPending();
    const rows = (s: Scene): LaidOutRows => ({ items: s.items, width: s.width, firstPending: firstPending(s.items) });
    const layOut = createLayOutFrom(quick, firstChangedRow);
    layOut.next(rows(scene));
    expect(laidOut(quick)).toEqual(laidOut(plain));
    for (const step of steps) {
      const before = step.resizeBefore?.(scene);
      if (before) for (const v of [plain, quick]) v.resizeItem(...before);
      scene = { ...scene, ...step.next(scene) };
      layOut.next(rows(scene));
      plain.setOptions(options(scene));
      quick.setOptions(options(scene));
      const resize = step.resize?.(scene);
      if (resize) for (const v of [plain, quick]) v.resizeItem(...resize);
      expect(laidOut(quick), step.name).toEqual(laidOut(plain));
    }
  });

  it('lays out only the end when a line arrives', () => {
    let scene: Scene = { items: base, width: 600, live: new Map() };
    const estimated: number[] = [];
    const counted = (s: Scene) => ({ ...options(s), estimateSize: (i: number) => (estimated.push(i), estimate(s, i)) });
    const v = new Virtualizer(counted(scene));
    const firstPending = createFirstPending();
    const layOut = createLayOutFrom(v, firstChangedRow);
    layOut.next({ items: scene.items, width: scene.width, firstPending: firstPending(scene.items) });
    layOutNow(v);
    scene = { ...scene, items: changed(scene.items, scene.items.length, 0, line('p1', 'and', true)) };
    layOut.next({ items: scene.items, width: scene.width, firstPending: firstPending(scene.items) });
    v.setOptions(counted(scene));
    estimated.length = 0;
    layOutNow(v);
    expect(estimated).toEqual([base.length]);
  });

  it('finds the first pending line from the first changed item on', () => {
    const firstPending = createFirstPending();
    let items = base;
    expect(firstPending(items)).toBe(items.length);
    items = changed(items, items.length, 0, line('p', '', true));
    expect(firstPending(items)).toBe(base.length);
    items = changed(items, 2, 0, line('q', 'x', true));
    expect(firstPending(items)).toBe(2);
    items = changed(items, 30, 1, line('r', 'y'));
    expect(firstPending(items)).toBe(2);
    items = changed(items, 2, 1);
    expect(firstPending(items)).toBe(items.length - 1);
  });
});
