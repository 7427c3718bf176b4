// A line's context menu: speaker changes, importance, notes, editing,
// corrections that teach the global vocabulary, chapters and splitting. It
// opens on a right-click on any line inside the pane's root (the native menu
// stays everywhere else) and from a row's "More actions" button.
//   const menu = useTranscriptContextMenu({ meetingId, root: '[data-transcript-pane]', … });
//   <>{rows}{menu.element}</>
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ContextMenu } from '../../../../components/shared/ContextMenu';
import { usePage } from '../../../../windows/PageContext';
import { useOptionalMeetingDetail } from '../../detail/MeetingDetailContext';
import { meetingQueries } from '../../queries';
import type { Id, TranscriptLine } from '../../types';
import { CorrectionPopover } from './CorrectionPopover';
import { NO_OPTIONS, readOptions, sendCorrection, type CorrectedLine, type CorrectionOptions } from './correction';
import { menuEntries } from './entries';
import { LINE_SELECTOR, lineElementOf, lineIdOf, menuTarget, type MenuTarget } from './target';

export type { MenuTarget, CorrectionSpan } from './target';

/** Sent to a prose run's element to put it into editing (the detail is the run key). */
export const EDIT_RUN_EVENT = 'transcript:edit-run';

export interface TranscriptMenuConfig {
  meetingId: Id;
  /** A selector of the pane's root (for the selection the menu acts on). */
  root: string;
  importantIds: ReadonlySet<Id>;
  annotate(line: TranscriptLine, field: 'important', value: boolean): void;
  addNote(line: TranscriptLine): void;
  editUtterance?(runKey: string): void;
  speakerAction(line: TranscriptLine): void;
  withSpeaker: ReadonlySet<Id>;
  saved?: ReadonlySet<Id>;
  onCorrected?(changes: { segmentId: Id; text: string; wordTimings: string | null }[]): void;
  startChapterFor?(line: TranscriptLine): void;
  /** Asks to split the meeting before the line. */
  splitPointsFor?(line: TranscriptLine): void;
  /** The pane's lines (else the meeting's stored lines); a right-click names its line by identifier. */
  lines?: readonly TranscriptLine[];
  /** The line that already awaits a split: asking for it again does nothing. */
  pendingSplitId?: Id | null;
}

export interface TranscriptContextMenuApi {
  openAt(line: TranscriptLine, at: { x: number; y: number }): void;
  /** The menu and the correction dialog, drawn by the pane. */
  element: ReactNode;
}

type Shown = { target: MenuTarget; mode: 'menu' | 'correct' } | null;

/** "HH:MM:SS" of a chapter in seconds, or null. */
function chapterSeconds(timestamp: unknown): number | null {
  const m = typeof timestamp === 'string' ? /^(\d{2}):(\d{2}):(\d{2})$/.exec(timestamp) : null;
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null;
}

function lineElement(rootSelector: string, runKey: string, segmentId: Id): HTMLElement | null {
  const all = Array.from(document.querySelector(rootSelector)?.querySelectorAll<HTMLElement>(LINE_SELECTOR) ?? []);
  return all.find((el) => el.id === `segment-${runKey}`) ?? all.find((el) => lineIdOf(el) === segmentId) ?? null;
}

function focusAtEnd(el: HTMLElement): void {
  requestAnimationFrame(() => {
    el.focus();
    const selection = document.getSelection();
    if (!selection) return;
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    selection.removeAllRanges();
    selection.addRange(range);
  });
}

export function useTranscriptContextMenu(config: TranscriptMenuConfig): TranscriptContextMenuApi {
  const { bridge } = usePage();
  const detail = useOptionalMeetingDetail();
  const [shown, setShown] = useState<Shown>(null);
  const [options, setOptions] = useState<CorrectionOptions | null>(null);
  const opened = useRef<TranscriptLine | null>(null);
  const latest = useRef(config);
  latest.current = config;

  // The chapters are watched by a part of their own: the pane redraws with
  // every live line, and a query read again with each draw costs more than
  // the rest of the menu's hook.
  const [chapterStarts, setChapterStarts] = useState<readonly number[]>(NO_CHAPTER_STARTS);
  const chaptersEnabled = bridge !== null && config.startChapterFor !== undefined;
  const chapterWatch = useMemo(
    () => <ChapterStarts meetingId={config.meetingId} enabled={chaptersEnabled} onChange={setChapterStarts} />,
    [config.meetingId, chaptersEnabled],
  );

  const lines = config.lines ?? detail?.segments ?? [];
  // Built when the menu first needs them, not with every change of a live
  // meeting's lines.
  const index = useMemo(() => {
    let byId: Map<Id, TranscriptLine> | null = null;
    let ordered: TranscriptLine[] | null = null;
    return {
      byId: () => (byId ??= new Map(lines.map((l) => [l.id, l] as const))),
      ordered: () => (ordered ??= [...lines].sort((a, b) => a.startTime - b.startTime)),
    };
  }, [lines]);
  const lineOf = useCallback(
    (id: Id) => index.byId().get(id) ?? (opened.current?.id === id ? opened.current : undefined),
    [index],
  );

  useEffect(() => {
    const rootEl = () => document.querySelector(latest.current.root);
    const onPress = (e: MouseEvent) => {
      // Keeps the selection the menu will act on.
      if ((e.button === 2 || e.ctrlKey) && lineElementOf(e.target, rootEl())) e.preventDefault();
    };
    const onMenu = (e: MouseEvent) => {
      const target = menuTarget(e.target, rootEl(), { x: e.clientX, y: e.clientY }, document.getSelection());
      if (!target) return;
      // A row may have named its line through `openAt` just before (the same event, earlier in its path).
      e.preventDefault();
      setOptions(null);
      setShown({ target, mode: 'menu' });
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('contextmenu', onMenu);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('contextmenu', onMenu);
    };
  }, []);

  const correcting = shown?.mode === 'correct' ? shown.target : null;
  useEffect(() => {
    if (!correcting?.selection || !bridge) return;
    let live = true;
    bridge.database
      .getTranscriptCorrectionOptions(correcting.segmentId, correcting.selection.text)
      .then(readOptions, (error: unknown) => {
        console.error('[TranscriptContextMenu] options failed:', error);
        return NO_OPTIONS;
      })
      .then((loaded) => {
        if (live) setOptions(loaded);
      });
    return () => {
      live = false;
    };
  }, [correcting, bridge]);

  const openAt = useCallback((line: TranscriptLine, at: { x: number; y: number }) => {
    opened.current = line;
    setOptions(null);
    setShown({ target: { ...at, segmentId: line.id, runKey: line.id, segmentIds: [line.id], selection: null }, mode: 'menu' });
  }, []);

  let element: ReactNode = null;
  if (shown?.mode === 'menu') {
    const { target } = shown;
    const c = latest.current;
    const el = lineElement(c.root, target.runKey, target.segmentId);
    const saved = (id: Id) => !c.saved || c.saved.has(id);
    const editable = el?.querySelector<HTMLElement>('[contenteditable]:not([contenteditable="false"])');
    const editText = c.editUtterance
      ? () => c.editUtterance?.(target.runKey)
      : el?.dataset.runKey !== undefined && saved(target.segmentId)
        ? () => el.dispatchEvent(new CustomEvent(EDIT_RUN_EVENT, { bubbles: true, detail: target.runKey }))
        : editable
          ? () => focusAtEnd(editable)
          : undefined;
    const entries = menuEntries({
      target,
      lineOf,
      ordered: index.ordered(),
      importantIds: c.importantIds,
      withSpeaker: c.withSpeaker,
      saved: c.saved,
      chapterStarts,
      pendingSplitId: c.pendingSplitId,
      speakerAction: c.speakerAction,
      setImportant: (ls, value) => ls.forEach((l) => c.annotate(l, 'important', value)),
      addNote: c.addNote,
      editText,
      // The menu closes right after this click; the target must outlive it.
      correct: () => setShown((s) => (s ? { ...s, mode: 'correct' } : s)),
      startChapterFor: c.startChapterFor,
      splitBefore: c.splitPointsFor,
    });
    element = entries.length > 0 && (
      <ContextMenu
        at={{ x: target.x, y: target.y }}
        items={entries.map((e) => ({ label: e.label, onSelect: e.run }))}
        onClose={() => setShown((s) => (s?.mode === 'correct' ? s : null))}
      />
    );
  } else if (shown?.mode === 'correct' && shown.target.selection) {
    const { target } = shown;
    const span = shown.target.selection;
    element = (
      <CorrectionPopover
        at={{ x: target.x, y: target.y }}
        span={span}
        options={options}
        onClose={() => setShown(null)}
        onConfirm={(term, replaceAll) => {
          setShown(null);
          document.getSelection()?.removeAllRanges();
          if (!bridge) return;
          const done = (changes: CorrectedLine[]) => latest.current.onCorrected?.(changes);
          void sendCorrection(bridge, target.segmentId, span, term, replaceAll, done);
        }}
      />
    );
  }
  return {
    openAt,
    element: (
      <>
        {chapterWatch}
        {element}
      </>
    ),
  };
}

const NO_CHAPTER_STARTS: readonly number[] = [];

/** Tells the start of each of the meeting's chapters in seconds whenever they change; draws nothing. */
function ChapterStarts({ meetingId, enabled, onChange }: { meetingId: Id; enabled: boolean; onChange(starts: readonly number[]): void }) {
  const { bridge } = usePage();
  const chapters = useQuery({ ...meetingQueries(bridge!).chapters(meetingId), enabled });
  const data = chapters.data;
  useEffect(() => {
    onChange(data ? data.map((c) => chapterSeconds(c.timestamp)).filter((t): t is number => t !== null) : NO_CHAPTER_STARTS);
  }, [data, onChange]);
  return null;
}
