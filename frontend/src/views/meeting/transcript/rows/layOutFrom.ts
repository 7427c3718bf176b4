// The list virtualiser lays every row out again, from the first, whenever the
// number of rows or its key function changes: on each arrival of a live line,
// thousands of rows whose keys and sizes cannot have changed are looked up and
// estimated again. It already lays out from a given row on when rows are
// resized; this lets the list tell it, before each render, from which row on
// rows may differ from those it laid out last, so that an arrival lays out the
// end only. Anything else (fewer rows, other padding, lanes) is laid out whole,
// as the virtualiser does by itself.
//
//   layOut.current?.next({ items, width });      // before the virtualiser reads its rows
//   const virtualizer = useVirtualizer(…);
//   layOut.current ??= createLayOutFrom(virtualizer, (a, b) => sharedPrefix(a.items, b.items));
import type { Virtualizer } from '@tanstack/react-virtual';
import { sharedPrefix } from '../../../../stores/listLineage';
import type { TimelineItem } from '../layout';
import { isPendingLine } from '../timeline';

// The virtualiser's own state this relies on (@tanstack/virtual-core 3.22).
interface Internals {
  measure(...args: unknown[]): void;
  getMeasurementOptions(): MeasurementOptions;
  /** The first row the next layout starts from; null lays out every row. */
  pendingMin: number | null;
  /** The last layout of a single lane: keys (or built rows) per row. */
  _singleLaneMeasurements: { items: unknown[] } | null;
}

interface MeasurementOptions {
  count: number;
  paddingStart: number;
  scrollMargin: number;
  enabled: boolean;
  lanes: number;
  laneAssignmentMode: unknown;
  gap: number;
}

export interface LayOutFrom<S> {
  /** What the rows of the coming render are laid out from; read when the virtualiser next lays them out. */
  next(rows: S): void;
}

const sameExceptCount = (a: MeasurementOptions, b: MeasurementOptions) =>
  a.paddingStart === b.paddingStart &&
  a.scrollMargin === b.scrollMargin &&
  a.enabled === b.enabled &&
  a.lanes === b.lanes &&
  a.laneAssignmentMode === b.laneAssignmentMode &&
  a.gap === b.gap;

/**
 * Lays the virtualiser's rows out from the first row `firstDifferent` finds,
 * comparing what the rows were last laid out from with what they are now: no
 * row before it may have another key or estimate.
 */
export function createLayOutFrom<S>(
  virtualizer: Virtualizer<HTMLDivElement, Element>,
  firstDifferent: (laidOut: S, now: S) => number,
): LayOutFrom<S> {
  const v = virtualizer as unknown as Internals;
  // Another virtualiser than this one was written for lays its rows out whole.
  if (typeof v.getMeasurementOptions !== 'function' || typeof v.measure !== 'function' || !('pendingMin' in v)) return { next() {} };
  const options = v.getMeasurementOptions.bind(v);
  const measure = v.measure.bind(v);
  let seen: MeasurementOptions | null = null;
  let laidOut: S | null = null;
  let coming: S | null = null;
  let wholeAsked = false;
  v.measure = (...args) => {
    wholeAsked = true;
    measure(...args);
  };
  // The virtualiser drops what rows it had to lay out again when its options
  // change, on the first read of the new ones: that is where the row found is
  // put back, unless a resize asked for an earlier one.
  v.getMeasurementOptions = () => {
    const asked = v.pendingMin;
    const now = options();
    if (now === seen) return now;
    const last = seen;
    const before = laidOut;
    seen = now;
    laidOut = coming;
    const kept = v._singleLaneMeasurements;
    if (
      !wholeAsked &&
      before !== null &&
      laidOut !== null &&
      last !== null &&
      now.lanes === 1 &&
      sameExceptCount(last, now) &&
      now.count >= last.count &&
      kept !== null &&
      kept.items.length === last.count
    ) {
      const start = Math.min(firstDifferent(before, laidOut), last.count, asked ?? Infinity);
      if (start > 0) v.pendingMin = start;
    }
    wholeAsked = false;
    return now;
  };
  return {
    next(rows) {
      coming = rows;
    },
  };
}

// The transcript's rows: an item's estimate reads the list's width and, for
// a pending line, its live text, which changes without the items changing.
export interface LaidOutRows {
  items: readonly TimelineItem[];
  width: number;
  /** The index of the first pending line (the items' length when there is none). */
  firstPending: number;
}

export const firstChangedRow = (a: LaidOutRows, b: LaidOutRows) =>
  a.width !== b.width ? 0 : Math.min(sharedPrefix(a.items, b.items), a.firstPending, b.firstPending);

/** The index of the first pending line of each list handed to it, found from the first changed item on. */
export function createFirstPending(): (items: readonly TimelineItem[]) => number {
  let last: readonly TimelineItem[] = [];
  let at = 0;
  return (items) => {
    if (items === last) return at;
    const shared = sharedPrefix(last, items);
    if (at >= shared) {
      at = shared;
      while (at < items.length && !isPendingItem(items[at]!)) at++;
    }
    last = items;
    return at;
  };
}

const isPendingItem = (item: TimelineItem) => item.kind === 'segment' && isPendingLine(item.line);
