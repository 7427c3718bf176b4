// How far two lists agree from their start, without walking what is known to
// agree. The lists of a live meeting are never changed once made; each new one
// is an older one changed near its end, so whoever makes one from another
// notes how much of the older one it kept, and `sharedPrefix` follows those
// notes back to a list both came from instead of comparing thousands of
// elements. The notes hold their older list weakly: an old list nobody keeps
// is let go, and `sharedPrefix` then walks as it would without notes.
//
//   const next = [...list.slice(0, i), changed, ...list.slice(i + 1)];
//   derivedFrom(next, list, i);        // next[0..i) are list[0..i)
//   sharedPrefix(list, next);          // i, comparing from i on only

interface Origin {
  from: WeakRef<readonly unknown[]>;
  shared: number;
}

const origins = new WeakMap<readonly unknown[], Origin>();

// How many notes a look-up follows back from each list before it walks.
const MAX_STEPS = 8;

/** Notes that `next` holds `from`'s first `shared` elements at the same places (a list never changed after). */
export function derivedFrom(next: readonly unknown[], from: readonly unknown[], shared: number) {
  if (shared <= 0 || next === from || origins.has(next)) return;
  origins.set(next, { from: new WeakRef(from), shared: Math.min(shared, next.length, from.length) });
}

/** A number of leading elements `a` and `b` are known from the notes to share (0 when nothing is known). */
function knownShared(a: readonly unknown[], b: readonly unknown[]): number {
  // The lists `a` came from, each with how much of `a` it is known to share.
  const ancestors = new Map<readonly unknown[], number>();
  let list: readonly unknown[] | undefined = a;
  let bound = a.length;
  for (let step = 0; list && step <= MAX_STEPS; step++) {
    ancestors.set(list, bound);
    const origin = origins.get(list);
    if (!origin) break;
    bound = Math.min(bound, origin.shared);
    list = origin.from.deref();
  }
  list = b;
  bound = b.length;
  for (let step = 0; list && step <= MAX_STEPS; step++) {
    const withA = ancestors.get(list);
    if (withA !== undefined) return Math.min(bound, withA);
    const origin = origins.get(list);
    if (!origin) break;
    bound = Math.min(bound, origin.shared);
    list = origin.from.deref();
  }
  return 0;
}

/** The number of leading elements `a` and `b` share (the same objects at the same places). */
export function sharedPrefix<T>(a: readonly T[], b: readonly T[]): number {
  const n = Math.min(a.length, b.length);
  let i = a === b ? n : Math.min(n, knownShared(a, b));
  while (i < n && a[i] === b[i]) i++;
  return i;
}

/**
 * `from`'s first `kept` elements followed by `tail`, noted as made from
 * `from`. The kept part is copied once into a list of the final length: one
 * of thousands of lines must not cost a copy grown again as the tail goes on.
 */
export function keptThen<T>(from: readonly T[], kept: number, tail: readonly T[]): T[] {
  const length = kept + tail.length;
  const out = length <= from.length ? from.slice(0, length) : from.concat(tail.slice(from.length - kept));
  const overwrite = Math.min(length, from.length);
  for (let i = kept; i < overwrite; i++) out[i] = tail[i - kept]!;
  derivedFrom(out, from, kept);
  return out;
}
