// Editing the chapters on the player bar: the shown list (the fetched one plus
// a chapter being created, with a dragged chapter at its drag position), the
// highlight, renaming, adding, deleting and moving by drag. Every change sends
// the whole list; the list shown comes back from the back end, so a failed
// save leaves the previous chapters in view.
//
//   const editor = useChaptersEditor({ chapters, duration, meetingId, playhead, strip, seek });
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';
import {
  activeChapterIndex,
  decorateChapters,
  dragBounds,
  dragPosition,
  formatChapterTime,
  newChapterTime,
  undrawnChapters,
  withChapter,
  type DecoratedChapter,
} from './chapterRules';
import type { ChapterRecord } from './types';

/** Pixels the mouse moves before a press on a tick becomes a drag. */
export const DRAG_THRESHOLD_PX = 3;

type PendingEdit = { kind: 'create'; atSeconds: number; title: string } | { kind: 'rename'; index: number; title: string };

export interface ChaptersEditorInput {
  chapters: readonly ChapterRecord[];
  duration: number;
  meetingId: Id | null;
  playhead: number;
  strip: RefObject<HTMLElement | null>;
  seek(seconds: number): void;
}

export interface ChaptersEditor {
  decoratedChapters: DecoratedChapter[];
  activeChapterIndex: number | null;
  highlightChapterIndex: number | null;
  handleHoverTime(seconds: number | null): void;
  setCaptionHovered(hovered: boolean): void;
  /** The decorated index of the chapter being edited (a new one included), or null. */
  editingDecoratedIndex: number | null;
  editingPendingTitle: string;
  draggingChapterIndex: number | null;
  handleTitleClick(index: number): void;
  handleTitleChange(title: string): void;
  handleTitleCommit(): void;
  handleTitleCancel(): void;
  /** Whether a chapter was started at `seconds` (false: refused). */
  handleAddChapterAt(seconds: number): boolean;
  handleAddChapterAtPlayhead(): boolean;
  handleDeleteChapter(index: number): void;
  handleChapterTickMouseDown(event: ReactMouseEvent, index: number): void;
}

const stored = (list: readonly DecoratedChapter[]): ChapterRecord[] => list.map((c) => ({ timestamp: c.timestamp, title: c.title }));

export function useChaptersEditor({ chapters, duration, meetingId, playhead, strip, seek }: ChaptersEditorInput): ChaptersEditor {
  const { bridge } = usePage();
  const [pending, setPending] = useState<PendingEdit | null>(null);
  const [drag, setDrag] = useState<{ index: number; seconds: number } | null>(null);
  const [hoverTime, setHoverTime] = useState<number | null>(null);
  const [captionHovered, setCaptionHovered] = useState(false);

  const creation = pending?.kind === 'create' ? pending : null;
  const creationStamp = creation ? formatChapterTime(creation.atSeconds) : null;

  /** The fetched chapters plus the one being created, decorated. */
  const withCreation = useMemo(
    () => decorateChapters(creation ? [...chapters, { timestamp: creationStamp!, title: creation.title }] : chapters, duration),
    [chapters, duration, creation, creationStamp],
  );

  const shown = useMemo(() => {
    if (!drag) return withCreation;
    return withCreation.map((c, i, all) => {
      if (c.index === drag.index) return { ...c, atSeconds: drag.seconds, durSeconds: Math.max(0, c.endSeconds - drag.seconds) };
      if (all[i + 1]?.index === drag.index) return { ...c, endSeconds: drag.seconds, durSeconds: Math.max(0, drag.seconds - c.atSeconds) };
      return c;
    });
  }, [withCreation, drag]);

  const active = activeChapterIndex(shown, playhead);
  const hovered = hoverTime === null ? null : activeChapterIndex(shown, hoverTime);
  const highlight = hovered ?? (captionHovered ? active : null);

  const editingIndex =
    pending === null
      ? null
      : pending.kind === 'rename'
        ? pending.index
        : (shown.find((c) => c.timestamp === creationStamp)?.index ?? null);

  const latest = useRef({ chapters, shown, withCreation, pending, editingIndex, meetingId, duration, playhead, seek });
  latest.current = { chapters, shown, withCreation, pending, editingIndex, meetingId, duration, playhead, seek };

  const save = useCallback(
    (list: ChapterRecord[], failure: string) => {
      const { meetingId: id, chapters: fetched, duration: d } = latest.current;
      if (!bridge || !id) return Promise.resolve();
      // The chapters the bar could not draw go along as they were.
      return bridge.llm.updateChapters(id, [...list, ...undrawnChapters(fetched, d)]).then(
        () => {},
        (error: unknown) => console.error(failure, error),
      );
    },
    [bridge],
  );

  // A new meeting starts without an edit or a drag.
  useEffect(() => {
    setPending(null);
    setDrag(null);
  }, [meetingId]);

  const handleAddChapterAt = useCallback((seconds: number) => {
    const { meetingId: id, duration: d, shown: list } = latest.current;
    if (!id || !(d > 0)) return false;
    const at = newChapterTime(list, seconds, d);
    if (at === null) return false;
    setPending({ kind: 'create', atSeconds: at, title: '' });
    return true;
  }, []);

  const handleTitleCommit = useCallback(() => {
    const { pending: edit, meetingId: id, shown: list, editingIndex: index } = latest.current;
    // A blur that follows Enter while the field goes away must not save twice.
    latest.current.pending = null;
    setPending(null);
    if (!edit || !id) return;
    const title = edit.title.trim();
    // A new chapter without a title is not created; a rename to nothing keeps the old title.
    if (title === '' || index === null) return;
    void save(withChapter(list, index, { title }), '[useChaptersEditor] chapter title save failed:');
  }, [save]);

  const handleDeleteChapter = useCallback(
    (index: number) => {
      const { shown: list, pending: edit, editingIndex: editing } = latest.current;
      setPending(null);
      // A chapter still being created is not stored: deleting it, or another one, drops it.
      const creationIndex = edit?.kind === 'create' ? editing : null;
      if (index === creationIndex) return;
      void save(stored(list.filter((c) => c.index !== index && c.index !== creationIndex)), '[useChaptersEditor] chapter delete failed:');
    },
    [save],
  );

  const handleChapterTickMouseDown = useCallback(
    (event: ReactMouseEvent, index: number) => {
      const { duration: d, withCreation: list, pending: edit, editingIndex: editing } = latest.current;
      const width = strip.current?.getBoundingClientRect().width ?? 0;
      if (event.button !== 0 || event.ctrlKey || !(d > 0) || !(width > 0)) return;
      const chapter = list.find((c) => c.index === index);
      if (!chapter) return;
      // The press belongs to the tick: the strip under it does not seek.
      event.preventDefault();
      event.stopPropagation();
      const startX = event.clientX;
      const startY = event.clientY;
      const bounds = dragBounds(list, index, d);
      let position: number | null = null;
      const move = (e: MouseEvent) => {
        const dx = e.clientX - startX;
        if (position === null && Math.hypot(dx, e.clientY - startY) < DRAG_THRESHOLD_PX) return;
        position = dragPosition(chapter.atSeconds, dx, width, d, bounds);
        setDrag({ index, seconds: position });
      };
      const up = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        if (position === null) {
          latest.current.seek(chapter.atSeconds);
          return;
        }
        const creationIndex = edit?.kind === 'create' ? editing : null;
        const moved = withChapter(list, index, { timestamp: formatChapterTime(position) }).filter((_, i) => list[i]!.index !== creationIndex);
        void save(moved, '[useChaptersEditor] chapter save failed:').finally(() => setDrag(null));
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    },
    [save, strip],
  );

  return {
    decoratedChapters: shown,
    activeChapterIndex: active,
    highlightChapterIndex: highlight,
    handleHoverTime: setHoverTime,
    setCaptionHovered,
    editingDecoratedIndex: editingIndex,
    editingPendingTitle: pending?.title ?? '',
    draggingChapterIndex: drag?.index ?? null,
    handleTitleClick: useCallback((index: number) => {
      const c = latest.current.shown.find((x) => x.index === index);
      if (c) setPending({ kind: 'rename', index, title: c.title });
    }, []),
    handleTitleChange: useCallback((title: string) => setPending((p) => (p ? { ...p, title } : p)), []),
    handleTitleCommit,
    handleTitleCancel: useCallback(() => setPending(null), []),
    handleAddChapterAt,
    handleAddChapterAtPlayhead: useCallback(() => handleAddChapterAt(latest.current.playhead), [handleAddChapterAt]),
    handleDeleteChapter,
    handleChapterTickMouseDown,
  };
}
