// The transcript read as prose: paragraphs of running text washed in each
// speaker's colour, a gutter of times and faces where the turn changes, notes
// as footnotes, overlapping speech interleaved into turns. It takes the same
// timeline as the rows layout and fills the same scroll handle.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { usePlaybackStore } from '../../../../stores/playbackStore';
import { NoteEditor } from '../../notes/NoteEditor';
import { TranscriptScreenshot } from '../../screenshots/TranscriptScreenshot';
import type { Id, ScrollOptions, TranscriptLine } from '../../types';
import type { LiveText, TranscriptLayoutProps } from '../layout';
import { EDIT_RUN_EVENT } from '../menu/TranscriptContextMenu';
import { proseItems, type ProseItem } from './paragraphs';
import { ProseParagraph } from './ProseParagraph';
import { wordsOf, type Run } from './runs';
import { useFlowTypography } from './typography';
import { useProseFindHighlights } from './findHighlights';

export const PROSE_OVERSCAN = 6;
const WORDS_PER_LINE = 11;
const LINE_PX = 37;

/** The height an item is taken to have before it is measured. */
export function estimateProseItem(item: ProseItem | undefined): number {
  if (!item) return LINE_PX;
  if (item.kind === 'note') return 96;
  if (item.kind === 'screenshot') return 220;
  const words = item.runs.reduce((n, r) => n + wordsOf(r).length, 0);
  return Math.max(1, Math.ceil(words / WORDS_PER_LINE)) * LINE_PX;
}

const liveKey = (id: Id, live: LiveText | undefined) =>
  live ? `${id}\u0000${live.text}\u0000${live.endTime}\u0000${live.wordTimings ?? ''}` : id;

/**
 * Redraws when the pane's live text source (where it has one) reports a change:
 * a pane that does not redraw on every token still shows the words arriving.
 */
function useLiveTextTick(props: TranscriptLayoutProps): number {
  const source = props.liveText;
  const [tick, setTick] = useState(0);
  useEffect(() => source?.subscribe(() => setTick((n) => n + 1)), [source]);
  return tick;
}

export function ProseTranscript(props: TranscriptLayoutProps) {
  const { items: timeline, liveTextOf, scrollHandle, meetingStart, palette, notes, edits } = props;
  const liveTick = useLiveTextTick(props);
  // Rearranged only when the timeline or a live line's text changes, not on every redraw.
  const latestLive = useRef(liveTextOf);
  latestLive.current = liveTextOf;
  const liveSignature = timeline
    .map((it) => (it.kind === 'segment' && it.line.state && it.line.state !== 'committed' ? liveKey(it.line.id, liveTextOf?.(it.line.id)) : ''))
    .join('');
  const items = useMemo(
    () => proseItems(timeline, (id) => latestLive.current?.(id)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [timeline, liveSignature, liveTick],
  );
  const scroller = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  useFlowTypography(list);

  const lines = useMemo(() => {
    const map = new Map<Id, TranscriptLine>();
    for (const it of timeline) if (it.kind === 'segment') map.set(it.line.id, it.line);
    return map;
  }, [timeline]);
  const { indexOfLine, runIndex } = useMemo(() => {
    const indexOfLine = new Map<Id, number>();
    const runIndex = new Map<Id, number>();
    items.forEach((item, i) => {
      if (item.kind !== 'paragraph') return;
      for (const run of item.runs) {
        if (!indexOfLine.has(run.segmentId)) indexOfLine.set(run.segmentId, i);
        if (!runIndex.has(run.segmentId)) runIndex.set(run.segmentId, runIndex.size);
      }
    });
    return { indexOfLine, runIndex };
  }, [items]);

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => estimateProseItem(items[i]),
    getItemKey: (i) => items[i]?.key ?? i,
    overscan: PROSE_OVERSCAN,
  });

  const scrollToIndex = useCallback(
    (index: number | undefined, options: ScrollOptions = {}) => {
      if (index === undefined || index < 0) return false;
      virtualizer.scrollToIndex(index, { align: options.align ?? 'start', behavior: options.behavior === 'smooth' ? 'smooth' : 'auto' });
      return true;
    },
    [virtualizer],
  );
  useEffect(() => {
    const handle = scrollHandle.current;
    handle.scrollToSegment = (id, options) => scrollToIndex(indexOfLine.get(id), options);
    handle.scrollToScreenshot = (id, options) => scrollToIndex(items.findIndex((i) => i.key === `screenshot-${id}`), options);
    handle.isSegmentVisible = (id) => {
      const box = scroller.current?.getBoundingClientRect();
      const el = list.current?.querySelector(`[data-segment-id="${id.replace(/"/g, '\\"')}"]`);
      if (!box || !el) return false;
      const r = el.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom;
    };
    return () => {
      delete handle.scrollToSegment;
      delete handle.scrollToScreenshot;
      delete handle.isSegmentVisible;
    };
  }, [scrollHandle, scrollToIndex, indexOfLine, items]);

  // "Edit text" of the context menu reaches a run through its element.
  const [editing, setEditing] = useState<string | null>(null);
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const onEdit = (e: Event) => setEditing(String((e as CustomEvent).detail));
    el.addEventListener(EDIT_RUN_EVENT, onEdit);
    return () => el.removeEventListener(EDIT_RUN_EVENT, onEdit);
  }, []);
  const onEditDone = useCallback(
    (run: Run, text: string | null) => {
      setEditing(null);
      const line = lines.get(run.segmentId);
      if (text !== null && line) edits?.handleTextEdit(line, text);
    },
    [lines, edits],
  );

  const virtualItems = virtualizer.getVirtualItems();
  const drawnKeys = virtualItems.map((v) => v.key).join('|');
  useProseFindHighlights(list.current, props.find, `${drawnKeys}:${editing ?? ''}:${items.length}`);

  const openMenu = props.openContextMenu;
  const activeId = usePlaybackStore((s) => s.activeSegmentId);
  const lineOf = useCallback((id: Id) => lines.get(id), [lines]);
  const runIndexOf = useCallback((id: Id) => runIndex.get(id) ?? 0, [runIndex]);

  return (
    <div ref={scroller} data-transcript-scroller="" className="min-h-0 flex-1 overflow-y-auto px-4">
      <div ref={list} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualItems.map((v) => {
          const item = items[v.index]!;
          return (
            <div
              key={v.key}
              ref={virtualizer.measureElement}
              data-index={v.index}
              data-item-key={item.key}
              className="absolute left-0 w-full pl-[136px] pr-4"
              style={{ transform: `translateY(${v.start}px)` }}
            >
              {item.kind === 'paragraph' ? (
                <ProseParagraph
                  meetingId={props.meetingId}
                  isLive={props.isLive}
                  runs={item.runs}
                  notes={item.notes}
                  meetingStart={meetingStart}
                  runIndexOf={runIndexOf}
                  lineOf={lineOf}
                  palette={palette}
                  paneNotes={notes}
                  playingId={activeId !== null && item.runs.some((r) => r.segmentId === activeId) ? activeId : null}
                  editingRunKey={editing !== null && item.runs.some((r) => r.runKey === editing) ? editing : null}
                  onEditDone={onEditDone}
                  openContextMenu={openMenu}
                />
              ) : item.kind === 'note' ? (
                <div className="group/note mx-auto flex max-w-[672px] items-start gap-2 py-2 text-sm text-ink-2">
                  <div className="min-w-0 flex-1">
                    <NoteEditor note={item.note} notes={notes} />
                  </div>
                  <button
                    type="button"
                    className="shrink-0 text-xs text-ink-3 opacity-0 hover:text-rec group-hover/note:opacity-100 focus-visible:opacity-100"
                    onClick={() => notes.handleNoteDelete(item.note.id)}
                  >
                    Delete note
                  </button>
                </div>
              ) : (
                <div className="mx-auto max-w-[672px]">
                  <TranscriptScreenshot screenshot={item.screenshot} meetingStart={meetingStart} />
                </div>
              )}
            </div>
          );
        })}
      </div>
      {props.footer}
    </div>
  );
}
