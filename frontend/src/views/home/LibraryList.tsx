// The recordings in their date groups as one virtual list scrolling with the
// page, the current group's header pinned at the top. The scroll offset and
// the measured sizes are kept for the history entry and restored on return.
//
//   <LibraryList groups={view.groups} now={now} merge={merge} maybes={maybes} />
import { useVirtualizer, type VirtualItem } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flattenGroups, type DateGroup, type FlatItem } from '../../format/grouping';
import type { Id } from '../../query/keys';
import type { MeetingRow, RowSpeaker } from '../../query/lists';
import { recallForEntry, rememberForEntry } from '../../stores/entryMemory';
import { useNavigationStore, type View } from '../../stores/navigationStore';
import type { MergeFlags } from './mergeEligibility';
import { RecordingRow } from './RecordingRow';
import { nearestScroller, offsetWithin, pinnedShift } from './scroller';

export const HEADER_ESTIMATE = 46;
export const ROW_ESTIMATE = 62;
export const OVERSCAN = 8;
const MEMORY_KEY = 'libraryList';

interface ListMemory {
  offset: number;
  sizes: VirtualItem[];
}

type Item = FlatItem<MeetingRow>;

const keyOf = (item: Item) => (item.type === 'header' ? `header-${item.label}` : `row-${item.item.id}`);

function GroupHeader({ label }: { label: string }) {
  return (
    <div data-testid="library-group-header" className="bg-bg px-3 pb-2 pt-5 text-xs font-semibold text-ink-3">
      {label}
    </div>
  );
}

/** The last home entry this list was shown for: its memory follows an updated entry. */
function useHomeEntry(): View {
  const view = useNavigationStore((s) => s.view);
  const entry = useRef(view);
  if (view.kind === 'home') entry.current = view;
  return entry.current;
}

export interface LibraryListProps {
  groups: readonly DateGroup<MeetingRow>[];
  now: number;
  merge: ReadonlyMap<Id, MergeFlags>;
  maybes: ReadonlyMap<Id, RowSpeaker[]>;
}

export function LibraryList({ groups, now, merge, maybes }: LibraryListProps) {
  const items = useMemo(() => flattenGroups(groups), [groups]);
  const listRef = useRef<HTMLDivElement | null>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  const entry = useHomeEntry();
  const memory = useMemo(() => recallForEntry<ListMemory>(entry, MEMORY_KEY), [entry]);

  useLayoutEffect(() => setScroller(nearestScroller(listRef.current)), []);
  useLayoutEffect(() => {
    if (!scroller || !listRef.current) return;
    const next = offsetWithin(listRef.current, scroller);
    if (next !== margin) setMargin(next);
  });

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: (i) => (items[i]?.type === 'header' ? HEADER_ESTIMATE : ROW_ESTIMATE),
    getItemKey: useCallback((i: number) => (items[i] ? keyOf(items[i]) : i), [items]),
    overscan: OVERSCAN,
    scrollMargin: margin,
    initialMeasurementsCache: memory?.sizes,
  });

  // Restored once, on the first render with items.
  const restored = useRef(false);
  useLayoutEffect(() => {
    if (restored.current || !scroller || items.length === 0) return;
    restored.current = true;
    if (memory) scroller.scrollTop = memory.offset;
  });

  const lastOffset = useRef(0);
  useEffect(() => {
    if (!scroller) return;
    lastOffset.current = scroller.scrollTop;
    const onScroll = () => (lastOffset.current = scroller.scrollTop);
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [scroller]);
  const latest = useRef({ entry, virtualizer });
  latest.current = { entry, virtualizer };
  useEffect(
    () => () => {
      const { entry: e, virtualizer: v } = latest.current;
      rememberForEntry(e, MEMORY_KEY, { offset: lastOffset.current, sizes: v.takeSnapshot() } satisfies ListMemory);
    },
    [],
  );

  const virtualItems = virtualizer.getVirtualItems();
  const pinned = pinnedHeader(items, virtualizer.measurementsCache, virtualizer.scrollOffset ?? 0);

  return (
    <div ref={listRef} data-testid="library-list" className="relative" style={{ height: virtualizer.getTotalSize() }}>
      {virtualItems.map((v) => {
        const item = items[v.index]!;
        return (
          <div
            key={v.key}
            data-index={v.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 w-full has-[[data-menu-open]]:z-10"
            style={{ transform: `translateY(${v.start - margin}px)` }}
          >
            {item.type === 'header' ? (
              <GroupHeader label={item.label} />
            ) : (
              <RecordingRow
                meeting={item.item}
                now={now}
                maybes={maybes.get(item.item.id)}
                onHomeList
                canMergeWithNext={merge.get(item.item.id)?.withNext}
                canMergeIntoPrevious={merge.get(item.item.id)?.withPrevious}
                first={item.first}
                last={item.last}
              />
            )}
          </div>
        );
      })}
      {pinned && (
        <div data-testid="pinned-header" className="absolute left-0 z-20 w-full" style={{ top: pinned.top - margin }}>
          <GroupHeader label={pinned.label} />
        </div>
      )}
    </div>
  );
}

/** The header of the group at the viewport's top edge, once its own header has scrolled above it. */
function pinnedHeader(items: readonly Item[], measured: readonly VirtualItem[], scrollOffset: number): { label: string; top: number } | null {
  let current = -1;
  let next: number | null = null;
  for (let i = 0; i < items.length && i < measured.length; i++) {
    if (items[i]!.type !== 'header') continue;
    if (measured[i]!.start <= scrollOffset) current = i;
    else {
      next = measured[i]!.start;
      break;
    }
  }
  if (current < 0 || measured[current]!.start >= scrollOffset) return null;
  const header = items[current] as Extract<Item, { type: 'header' }>;
  return { label: header.label, top: scrollOffset + pinnedShift(next, scrollOffset, measured[current]!.size) };
}
