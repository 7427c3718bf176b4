// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { engineReducer, initialEngineState, segmentFromUtterance, type EngineAction, type EngineState } from './engineReducer';
import { derivedFrom, sharedPrefix } from './listLineage';

/** The walk `sharedPrefix` must always agree with. */
function plainShared(a: readonly unknown[], b: readonly unknown[]): number {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

/** `list` with `changed` at `at`, noted as made from it. */
function changeAt<T>(list: readonly T[], at: number, changed: T): T[] {
  const next = [...list.slice(0, at), changed, ...list.slice(at + 1)];
  derivedFrom(next, list, at);
  return next;
}

const everyPair = (lists: readonly (readonly unknown[])[]) => lists.flatMap((a, i) => lists.map((b, j) => ({ a, b, i, j })));

describe('sharedPrefix over noted lists', () => {
  it('agrees with the plain walk for every pair of lists along branching, long and broken chains', () => {
    const o = (n: number) => ({ n });
    const base = Array.from({ length: 12 }, (_, i) => o(i));
    const lists: unknown[][] = [base];
    // A chain of edits near the end, longer than the notes are followed.
    let list = base;
    for (let k = 0; k < 12; k++) lists.push((list = changeAt(list, 11 - (k % 3), o(100 + k))));
    // A branch off the base: an edit near the start, then one in the middle.
    const branch = changeAt(changeAt(base, 1, o(200)), 6, o(201));
    lists.push(branch);
    // An arrival at the end, and a list made without a note from it.
    const arrived = [...branch, o(300)];
    derivedFrom(arrived, branch, branch.length);
    lists.push(arrived, [...arrived]);
    // A note that claims less than the lists share.
    const understated = [...base];
    derivedFrom(understated, base, 2);
    lists.push(understated, [], base.slice(0, 5));
    for (const { a, b, i, j } of everyPair(lists)) expect(sharedPrefix(a, b), `lists ${i} and ${j}`).toBe(plainShared(a, b));
  });

  it('compares only past what the notes tell for a line arriving at the end of many', () => {
    let reads = 0;
    const counted = (list: readonly object[]) =>
      new Proxy(list, {
        get(target, key, receiver) {
          if (typeof key === 'string' && /^\d+$/.test(key)) reads++;
          return Reflect.get(target, key, receiver);
        },
      });
    const before = counted(Array.from({ length: 5000 }, () => ({})));
    const committed = counted([...before.slice(0, -1), {}]);
    derivedFrom(committed, before, 4999);
    const after = counted([...committed, {}]);
    derivedFrom(after, committed, 5000);
    reads = 0;
    expect(sharedPrefix(before, after)).toBe(4999);
    expect(reads).toBeLessThanOrEqual(2);
  });

  it('agrees with the plain walk over the engine store lists a live meeting goes through', () => {
    const line = (i: number, state: 'pending' | 'committed', text = `line ${i}`) =>
      segmentFromUtterance({ id: `l${i}`, source: 'microphone', state, text, startTime: i, endTime: i + 1 });
    const actions: EngineAction[] = [
      { type: 'segmentPatched', id: 'l4', patch: { text: 'and then' } },
      { type: 'segmentPatched', id: 'l4', patch: { state: 'committed' } },
      { type: 'segmentInserted', afterId: 'l4', segment: line(5, 'pending') },
      { type: 'segmentInserted', afterId: 'l1', segment: line(9, 'committed') },
      { type: 'utterance', utterance: { id: 'l5', state: 'pending', text: 'more words', startTime: 5 } },
      { type: 'utterance', utterance: { id: 'l6', state: 'pending', text: 'next', startTime: 6 } },
      { type: 'utterance', utterance: { id: 'l5', state: 'committed', text: ' ', startTime: 5 } },
      { type: 'speakerBatchAssigned', assignments: [{ segmentId: 'l3', speakerId: 'p1', speakerLabel: 'Ann' }], unassignments: [] },
      { type: 'speakerRenamed', speakerId: 'p1', label: 'Anna' },
      { type: 'speakerUnassigned', segmentId: 'l2' },
      { type: 'segmentDeleted', id: 'l0' },
    ];
    let state: EngineState = { ...initialEngineState, segments: Array.from({ length: 5 }, (_, i) => line(i, i === 4 ? 'pending' : 'committed')) };
    const lists = [state.segments];
    for (const action of actions) {
      state = engineReducer(state, action);
      lists.push(state.segments);
    }
    for (const { a, b, i, j } of everyPair(lists)) expect(sharedPrefix(a, b), `after steps ${i} and ${j}`).toBe(plainShared(a, b));
  });
});
