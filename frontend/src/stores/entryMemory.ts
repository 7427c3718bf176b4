// Per-entry memory: a view remembers a value (a scroll offset, measured sizes)
// for the history entry it is shown for and reads it back on return. Entries are
// the history's own objects, so the memory follows an entry through pruning.
//   rememberForEntry(entry, 'scroll', el.scrollTop); recallForEntry(entry, 'scroll')

import type { View } from './navigationHistory';

const memory = new WeakMap<View, Map<string, unknown>>();

export function rememberForEntry(entry: View, key: string, value: unknown): void {
  let m = memory.get(entry);
  if (!m) {
    m = new Map();
    memory.set(entry, m);
  }
  m.set(key, value);
}

export function recallForEntry<T>(entry: View, key: string): T | undefined {
  return memory.get(entry)?.get(key) as T | undefined;
}

/** Carries the memory over when an entry is replaced by an updated one of the same kind. */
export function moveEntryMemory(from: View, to: View): void {
  const m = memory.get(from);
  if (m && from !== to && from.kind === to.kind) memory.set(to, m);
}
