// The identifiers of the lines that pass a test, as a set built on first
// use: the context menu reads it when it opens, far less often than a live
// meeting's lines change.
import type { Id, TranscriptLine } from '../../types';

export function lazyIdSet(lines: readonly TranscriptLine[], test: (line: TranscriptLine) => boolean): ReadonlySet<Id> {
  let built: Set<Id> | null = null;
  const set = () => (built ??= new Set(lines.filter(test).map((l) => l.id)));
  const lazy: ReadonlySet<Id> = {
    get size() {
      return set().size;
    },
    has: (id) => set().has(id),
    forEach: (fn, thisArg) => set().forEach((id) => fn.call(thisArg, id, id, lazy)),
    entries: () => set().entries(),
    keys: () => set().keys(),
    values: () => set().values(),
    [Symbol.iterator]: () => set()[Symbol.iterator](),
  };
  return lazy;
}
