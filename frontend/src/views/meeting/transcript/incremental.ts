// Maps and filters over a live meeting's lines, which change at their end:
// a line arrives, the last one commits, one near the bottom is edited. Each
// keeps its last input and result, and takes the result for the elements
// before the first one that changed (by identity) from the last one instead
// of working it out again. Where the input came from the last one (see
// listLineage), the unchanged part is not even compared: an arrival among
// thousands of lines works out only the end. Each result notes what it kept of
// the last one, so the lists made from it are as quick. The answer is always
// what a plain `map` or `filter` gives; with other `deps` than last time it is
// worked out whole.
//
//   const visible = createIncrementalFilter<Line>();
//   visible(lines, [mute], (l) => shown(l, mute));   // same array back while nothing it keeps changed

import { keptThen, sharedPrefix } from '../../../stores/listLineage';

/** Whether `a` and `b` hold the same values at the same places (by `Object.is`). */
export const sameValues = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => Object.is(x, b[i]));

const sameDeps = (a: readonly unknown[] | null, b: readonly unknown[]) => a !== null && sameValues(a, b);

/** `input.map(fn)`, reusing the last result's elements for the unchanged leading part; `input` itself while `fn` hands every element back as it is. */
export function createIncrementalMap<T, U>(): (input: readonly T[], deps: readonly unknown[], fn: (x: T) => U) => U[] {
  let lastInput: readonly T[] = [];
  let lastOutput: U[] = [];
  let lastDeps: readonly unknown[] | null = null;
  return (input, deps, fn) => {
    if (input === lastInput && sameDeps(lastDeps, deps)) return lastOutput;
    const kept = sameDeps(lastDeps, deps) ? sharedPrefix(lastInput, input) : 0;
    const tail: U[] = [];
    // The last result was its input, so the kept part maps to itself too.
    let itself = kept === 0 || (lastOutput as unknown) === lastInput;
    for (let i = kept; i < input.length; i++) {
      const x = input[i]!;
      const y = fn(x);
      tail.push(y);
      itself &&= Object.is(y, x);
    }
    const output = itself ? (input as unknown as U[]) : keptThen(lastOutput, kept, tail);
    lastInput = input;
    lastOutput = output;
    lastDeps = deps;
    return output;
  };
}

/**
 * `input.filter(keep)`, reusing the last result for the unchanged leading
 * part; the last result itself comes back when it holds the same elements,
 * and `input` itself while every element is kept.
 */
export function createIncrementalFilter<T>(): (input: readonly T[], deps: readonly unknown[], keep: (x: T) => boolean) => T[] {
  let lastInput: readonly T[] = [];
  let lastOutput: T[] = [];
  let lastDeps: readonly unknown[] | null = null;
  return (input, deps, keep) => {
    if (input === lastInput && sameDeps(lastDeps, deps)) return lastOutput;
    const same = sameDeps(lastDeps, deps);
    const shared = same ? sharedPrefix(lastInput, input) : 0;
    // The kept elements of the last input's changed tail come off the end of the last result.
    let dropped = 0;
    if (same) for (let i = shared; i < lastInput.length; i++) if (keep(lastInput[i]!)) dropped++;
    const kept = same ? lastOutput.length - dropped : 0;
    const tail: T[] = [];
    for (let i = shared; i < input.length; i++) if (keep(input[i]!)) tail.push(input[i]!);
    let unchanged = same && kept + tail.length === lastOutput.length;
    for (let i = 0; unchanged && i < tail.length; i++) unchanged = tail[i] === lastOutput[kept + i];
    // As long as the input: every element was kept.
    const itself = kept + tail.length === input.length;
    lastInput = input;
    lastDeps = deps;
    if (unchanged) return lastOutput;
    const output = itself ? (input as T[]) : keptThen(lastOutput, kept, tail);
    lastOutput = output;
    return output;
  };
}
