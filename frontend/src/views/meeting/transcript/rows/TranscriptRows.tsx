// The rows layout: the timeline through a list virtualiser (rows in view plus
// 10 either side, measured once drawn, estimated from their text before),
// with the scroll handle the other regions use, find highlights and note ticks.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { numberNotes } from '../../notes/numbering';
import { TranscriptScreenshot } from '../../screenshots/TranscriptScreenshot';
import type { Id, ScrollOptions, TranscriptLine } from '../../types';
import type { TimelineItem, TranscriptLayoutProps } from '../layout';
import { sharedPrefix } from '../../../../stores/listLineage';
import { isHiddenLine, isPendingLine } from '../timeline';
import { createEstimator } from './estimate';
import { createFirstPending, createLayOutFrom, firstChangedRow, type LaidOutRows, type LayOutFrom } from './layOutFrom';
import { createWatcher, whollyVisible } from './scrollWatch';
import { TranscriptRow } from './TranscriptRow';
import { useKeptElements, useSameInputs } from './keptElements';
import { useFindHighlights } from './useFindHighlights';

export const OVERSCAN = 10;

function useWidth(el: HTMLElement | null): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [el]);
  return width;
}

export function TranscriptRows(props: TranscriptLayoutProps) {
  const { items, liveText, scrollHandle, scrollerRef } = props;
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const width = useWidth(scroller);
  const bindScroller = useCallback(
    (el: HTMLDivElement | null) => {
      setScroller(el);
      scrollerRef?.(el);
    },
    [scrollerRef],
  );

  // Only pending lines have live text of their own (a committed line's is its
  // text): the list estimates every unmeasured row whenever its items change,
  // and thousands of committed ones need no look-up then.
  const textOf = useCallback(
    (line: TranscriptLine) => (isPendingLine(line) ? (liveText?.get(line.id)?.text ?? line.text) : line.text),
    [liveText],
  );
  const hidden = useCallback(
    (item: TimelineItem) => item.kind === 'note' || (item.kind === 'segment' && isHiddenLine(item.line, textOf(item.line))),
    [textOf],
  );
  const firstShownKey = useMemo(() => items.find((i) => i.kind === 'segment' && !hidden(i))?.key ?? null, [items, hidden]);

  const [estimate] = useState(createEstimator);
  // What the rows' keys and estimates come from; rows before the first
  // changed item and before the first pending line (whose live text the
  // estimate reads) are laid out as they were.
  const [firstPendingOf] = useState(createFirstPending);
  const rows: LaidOutRows = { items, width, firstPending: firstPendingOf(items) };
  const layOut = useRef<LayOutFrom<LaidOutRows> | null>(null);
  layOut.current?.next(rows);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: (index) => {
      const item = items[index];
      if (item?.kind !== 'segment') return estimate(item, width, index === 0, item?.kind === 'note', undefined, index);
      const text = textOf(item.line);
      return estimate(item, width, index === 0, isHiddenLine(item.line, text), text, index);
    },
    getItemKey: useCallback((index: number) => items[index]?.key ?? index, [items]),
    overscan: OVERSCAN,
  });
  if (!layOut.current) {
    layOut.current = createLayOutFrom(virtualizer, firstChangedRow);
    layOut.current.next(rows);
  }

  // Built on the first jump after the items changed, not with every change.
  const indexOf = useMemo(() => {
    let map: Map<string, number> | null = null;
    return (key: string) => {
      if (!map) {
        map = new Map();
        items.forEach((item, i) => map!.set(item.key, i));
      }
      return map.get(key);
    };
  }, [items]);

  const watcher = useMemo(() => createWatcher(), []);
  useEffect(() => {
    if (!scroller) return;
    const stop = () => watcher.cancel();
    scroller.addEventListener('wheel', stop, { passive: true });
    scroller.addEventListener('touchstart', stop, { passive: true });
    return () => {
      scroller.removeEventListener('wheel', stop);
      scroller.removeEventListener('touchstart', stop);
      watcher.cancel();
    };
  }, [scroller, watcher]);

  const elementOf = useCallback(
    (key: string) => {
      if (!scroller) return null;
      for (const el of scroller.querySelectorAll<HTMLElement>('[data-item-key]')) if (el.dataset.itemKey === key) return el;
      return null;
    },
    [scroller],
  );
  const scrollToKey = useCallback(
    (key: string, options: ScrollOptions = {}) => {
      const index = indexOf(key);
      if (index === undefined || !scroller) return false;
      const align = options.align ?? 'start';
      const offset = options.offset ?? 0;
      watcher.watch(
        scroller,
        {
          issue: (instant) => {
            const behavior = instant || options.behavior !== 'smooth' ? 'auto' : 'smooth';
            if (offset === 0) virtualizer.scrollToIndex(index, { align, behavior });
            else {
              const [to] = virtualizer.getOffsetForIndex(index, align) ?? [0];
              virtualizer.scrollToOffset(Math.max(0, to - offset), { behavior });
            }
          },
          element: () => elementOf(key),
        },
        offset,
      );
      return true;
    },
    [indexOf, scroller, watcher, virtualizer, elementOf],
  );

  useEffect(() => {
    const handle = scrollHandle.current;
    handle.scrollToSegment = (id, options) => scrollToKey(`s:${id}`, options);
    handle.scrollToScreenshot = (id, options) => scrollToKey(`p:${id}`, options);
    handle.isSegmentVisible = (id) => {
      const el = elementOf(`s:${id}`);
      return !!el && !!scroller && whollyVisible(el, scroller);
    };
    // A hidden transcript (another tab) must not answer for rows it no longer draws.
    return () => {
      delete handle.scrollToSegment;
      delete handle.scrollToScreenshot;
      delete handle.isSegmentVisible;
    };
  }, [scrollHandle, scrollToKey, elementOf, scroller]);

  const given = props.noteNumbering;
  const numbering = useMemo(() => given ?? numberNotes(items), [given, items]);
  const [relativeIds, setRelativeIds] = useState<ReadonlySet<Id>>(() => new Set());
  const toggleRelative = useCallback(
    (id: Id) =>
      setRelativeIds((old) => {
        const next = new Set(old);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );
  const openPalette = props.palette.open;
  const openMenu = props.openContextMenu;
  const splitRequest = props.split?.request;
  const splitFor = useMemo(() => {
    const cache = new Map<boolean, { pending: boolean; request(line: TranscriptLine): void }>();
    return (pending: boolean) => {
      if (!splitRequest) return null;
      let entry = cache.get(pending);
      if (!entry) cache.set(pending, (entry = { pending, request: splitRequest }));
      return entry;
    };
  }, [splitRequest]);

  const keep = useKeptElements();
  // What every row takes alike, as one input of each row's kept element.
  const rowShared = useSameInputs([
    props.meetingId, props.meetingStart, props.fromFile, props.userSpeakerId, props.hasAudio, props.edits, props.player,
    props.proposals, liveText, openPalette, openMenu, toggleRelative, props.onRowRender,
  ]);
  const virtualItems = virtualizer.getVirtualItems();
  useFindHighlights(scroller, props.find, virtualItems);
  const total = virtualizer.getTotalSize();

  return (
    <div className="relative flex min-h-0 flex-1">
      <div ref={bindScroller} data-transcript-scroller="" className="min-h-0 flex-1 overflow-y-auto px-4">
        <div className="relative w-full" style={{ height: total }}>
          {virtualItems.map((v) => {
            const item = items[v.index]!;
            const isHidden = hidden(item);
            const place = (content: ReactNode) => (
              <div
                key={v.key}
                data-index={v.index}
                data-item-key={item.key}
                ref={virtualizer.measureElement}
                className="absolute inset-x-0 top-0"
                style={{ transform: `translateY(${v.start}px)`, paddingTop: v.index === 0 || isHidden ? 0 : '0.25rem' }}
              >
                {content}
              </div>
            );
            if (item.kind !== 'segment') {
              const shot = item.kind === 'screenshot' ? item.screenshot : null;
              return keep(item.key, [v.index, v.start, isHidden, shot, props.meetingStart], () =>
                place(shot && <TranscriptScreenshot screenshot={shot} meetingStart={props.meetingStart} />),
              );
            }
            const line = item.line;
            const numbered = numbering.byLine.get(line.id);
            const focus = props.edits?.focusTarget?.segmentId === line.id ? props.edits.focusTarget : null;
            const relative = relativeIds.has(line.id);
            const highlighted = props.highlightedId === line.id;
            const split = item.key === firstShownKey ? null : splitFor(props.split?.pendingSegmentId === line.id);
            // The notes' handlers matter only to a row that shows notes (as in the row's own memo).
            const notes = numbered?.length ? props.notes : null;
            const inputs = [v.index, v.start, isHidden, line, numbered, notes, focus, relative, highlighted, split, rowShared];
            return keep(item.key, inputs, () =>
              place(
                <TranscriptRow
                  line={line}
                  meetingId={props.meetingId}
                  numbered={numbered}
                  notes={props.notes}
                  meetingStart={props.meetingStart}
                  fromFile={props.fromFile}
                  userSpeakerId={props.userSpeakerId}
                  hasAudio={props.hasAudio}
                  isPlaying={props.player?.isPlaying ?? false}
                  edits={props.edits}
                  focus={focus}
                  liveText={liveText}
                  player={props.player}
                  proposals={props.proposals}
                  relative={relative}
                  highlighted={highlighted}
                  split={split}
                  openPalette={openPalette}
                  openMenu={openMenu}
                  onToggleRelative={toggleRelative}
                  onRender={props.onRowRender}
                />,
              ),
            );
          })}
        </div>
        {props.footer}
      </div>
      <NoteTicks items={items} starts={virtualizer} total={total} />
    </div>
  );
}

function NoteTicks({ items, starts, total }: { items: TimelineItem[]; starts: { measurementsCache: { start: number }[] }; total: number }) {
  // The list redraws on every scroll: only the lines with notes are walked
  // then. When items change, those before the first changed one keep their
  // places (a live line arriving at the end walks only the end).
  const kept = useRef<{ items: readonly TimelineItem[]; at: number[] }>({ items: [], at: [] });
  const noted = useMemo(() => {
    const from = sharedPrefix(kept.current.items, items);
    const at = kept.current.at.filter((i) => i < from);
    for (let i = from; i < items.length; i++) {
      const item = items[i]!;
      if (item.kind === 'segment' && item.notes.length > 0) at.push(i);
    }
    kept.current = { items, at };
    return at;
  }, [items]);
  if (total <= 0) return null;
  const ticks: { key: string; top: number }[] = [];
  for (const i of noted) {
    const start = starts.measurementsCache[i]?.start;
    if (start !== undefined) ticks.push({ key: items[i]!.key, top: start / total });
  }
  return (
    <div aria-hidden className="pointer-events-none absolute inset-y-0 right-0 w-2">
      {ticks.map((t) => (
        <span key={t.key} className="absolute right-0 h-0.5 w-2 rounded-full bg-accent" style={{ top: `${t.top * 100}%` }} />
      ))}
    </div>
  );
}
