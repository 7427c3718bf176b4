// Where a live line sits in the engine store's list, by id, without walking
// the list: a live meeting patches and appends lines at the end of thousands
// many times a minute. An index is kept per list (lists never change once
// made) and handed on to the next list when that holds the same ids at the
// same places, or one more at its end; other lists build theirs on their
// first look-up.
//
//   const i = firstIndexOf(segments, id);        // as segments.findIndex((s) => s.id === id)
//   keepIndex(segments, next);                   // next: the same ids at the same places

/** A line as the index reads it. */
interface Keyed {
  readonly id: string;
}

interface SegmentIndex {
  /** The first place of each id. Shared by the lists it was handed on to: a place is checked against the list it is read for. */
  first: Map<string, number>;
  /** No id is held twice. */
  unique: boolean;
}

const indexes = new WeakMap<readonly Keyed[], SegmentIndex>();

function indexOf(list: readonly Keyed[]): SegmentIndex {
  let index = indexes.get(list);
  if (!index) {
    const first = new Map<string, number>();
    let unique = true;
    for (let i = 0; i < list.length; i++) {
      const id = list[i]!.id;
      if (first.has(id)) unique = false;
      else first.set(id, i);
    }
    index = { first, unique };
    indexes.set(list, index);
  }
  return index;
}

/** The first place of `id` in `list`, -1 where it holds none. */
export function firstIndexOf(list: readonly Keyed[], id: string): number {
  const i = indexOf(list).first.get(id);
  if (i !== undefined && i < list.length && list[i]!.id === id) return i;
  // Absent, or a place another list that shares the index wrote.
  return list.findIndex((s) => s.id === id);
}

/** Whether no id is held twice in `list`. */
export function idsUnique(list: readonly Keyed[]): boolean {
  return indexOf(list).unique;
}

/** Hands `from`'s index on to `to`, which holds the same ids at the same places. */
export function keepIndex(from: readonly Keyed[], to: readonly Keyed[]) {
  const index = indexes.get(from);
  if (index && !indexes.has(to)) indexes.set(to, index);
}

/** Hands `from`'s index on to `to`, which is `from` with one line more at its end. */
export function keepIndexAppended(from: readonly Keyed[], to: readonly Keyed[]) {
  const index = indexes.get(from);
  if (!index || indexes.has(to)) return;
  const added = to[to.length - 1]!.id;
  const known = index.first.get(added);
  // A place another list wrote may be past `from`'s end: the id is then new to `from`.
  if (known !== undefined && known < from.length && from[known]!.id === added) {
    indexes.set(to, { first: index.first, unique: false });
    return;
  }
  if (known !== undefined) {
    // Another list holds this id elsewhere: `to` starts an index of its own.
    return;
  }
  index.first.set(added, to.length - 1);
  indexes.set(to, index);
}
