// What both transcript panes share: the tab bar with the toolbar, the active
// tab's content, the transcript layout with its notes, palette, context menu,
// find, copy, navigation to a time and following playback.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useFocusModeStore } from '../../../../stores/focusModeStore';
import { usePlaybackStore } from '../../../../stores/playbackStore';
import { useMeetingDetailContext } from '../../detail/MeetingDetailContext';
import { useNotes, type PaneNotes } from '../../notes/useNotes';
import { useScreenshotCapture } from '../../screenshots/useScreenshots';
import { SpeakerPaletteHost } from '../../speakers/palette/SpeakerPaletteHost';
import { useSpeakerPalette, type SpeakerPaletteApi } from '../../speakers/palette/useSpeakerPalette';
import { useTranscriptContextMenu } from '../menu/TranscriptContextMenu';
import { ProseTranscript } from '../prose/ProseTranscript';
import type { Id, TranscriptLine } from '../../types';
import { isCopyTab } from '../copy/copyText';
import { useCopyTab } from '../copy/useCopyTab';
import { FindBar } from '../find/FindBar';
import { useFind } from '../find/useFind';
import type { LiveTextSource, ProposalAnswers, TranscriptEdits, TranscriptLayoutProps } from '../layout';
import { useNavigateToTime } from '../nav/useNavigateToTime';
import { TranscriptRows } from '../rows/TranscriptRows';
import { meetingStartOf } from '../timeFormat';
import { buildTimeline } from '../timeline';
import { numberNotes } from '../../notes/numbering';
import { PaneSentence, TabContent } from './TabContent';
import { emptyTranscriptText, type PaneKind } from './sentences';
import { useTranscriptLayoutSetting } from './settings';
import { lazyIdSet } from './lazyIdSet';
import { useTimeline } from './useTimeline';
import { Toolbar } from './Toolbar';
import { usePlaybackFollow } from './usePlaybackFollow';
import type { TabBadges, TranscriptPaneProps } from '../paneProps';

const VIEW_IN_TRANSCRIPT_FRAMES = 60;

// The line being played, read at the moment of a click (rows need not redraw for it).
const playingLineId = () => usePlaybackStore.getState().activeSegmentId;
const toggleFocusMode = () => useFocusModeStore.getState().toggle();

export interface PaneFrameProps {
  kind: PaneKind;
  pane: TranscriptPaneProps;
  /** The lines shown (after filter), in order. */
  lines: TranscriptLine[];
  /** The lines find searches. */
  searchable: TranscriptLine[];
  /** Every line of the pane: the palette's target, playback, chapters and splits. */
  allLines: TranscriptLine[];
  edits?: TranscriptEdits;
  annotate: TranscriptLayoutProps['annotate'];
  onCorrected?: TranscriptEdits['handleCorrected'];
  /** The lines that are stored (the live pane's committed lines). */
  saved?: ReadonlySet<Id>;
  findEnabled: boolean;
  copyEnabled: boolean;
  canCapture: boolean;
  badges: TabBadges;
  /** The speaker filter, given a way to close the find bar. */
  filter?: (closeFind: () => void) => ReactNode;
  summary: ReactNode;
  summaryButton?: ReactNode;
  insights: boolean;
  liveText?: LiveTextSource;
  proposals?: ProposalAnswers;
  split?: TranscriptLayoutProps['split'];
  scrollerRef?: (el: HTMLElement | null) => void;
  footer?: ReactNode;
  /** Moving through find results (the live pane stops following the bottom). */
  onFindJump?(): void;
  onFindOpenChange?(open: boolean): void;
  onRowRender?: TranscriptLayoutProps['onRowRender'];
  /** The notes tab's "Go to line" (each pane brings the line into view its own way). */
  onGoToLine?(line: TranscriptLine): void;
}

export function PaneFrame(p: PaneFrameProps) {
  const { pane } = p;
  const detail = useMeetingDetailContext();
  const { meetingId, meeting, screenshots, speakers, audioPlayer, transcriptScroll, chapterEditor } = detail;
  const tab = pane.activeTab;
  const meetingStart = meetingStartOf(meeting);
  const { layout, proseOffered } = useTranscriptLayoutSetting();
  const focusMode = useFocusModeStore((s) => s.active);
  const notesBase = useNotes(meetingId);
  const { items, numbering: shownNumbering } = useTimeline(p.lines, notesBase.notes, screenshots);
  // Notes are numbered across the whole meeting: a speaker filter hides lines
  // (and their markers) but renumbers nothing, and the notes tab still lists
  // the notes of hidden lines.
  const filtered = p.lines !== p.allLines;
  const allLines = p.allLines;
  const numbering = useMemo(
    () => (filtered ? numberNotes(buildTimeline(allLines, notesBase.notes, [])) : shownNumbering),
    [filtered, allLines, notesBase.notes, shownNumbering],
  );
  const [focusedNoteId, setFocusedNoteId] = useState<Id | null>(null);
  const { onTabChange, onOpenInNotes } = pane;
  const openInNotes = useCallback(
    (noteId: Id) => {
      setFocusedNoteId(noteId);
      onTabChange('notes');
      onOpenInNotes?.(noteId);
    },
    [onTabChange, onOpenInNotes],
  );
  const notes: PaneNotes = useMemo(
    () => ({ ...notesBase, numbered: numbering.list, meetingStart, onOpenInNotes: openInNotes }),
    [notesBase, numbering.list, meetingStart, openInNotes],
  );

  const rawPalette = useSpeakerPalette(meetingId);
  // Rows are memoised: they get callbacks that stay the same while the
  // neighbours' objects behind them change.
  const paletteRef = useRef(rawPalette);
  paletteRef.current = rawPalette;
  const openPalette = useCallback((line: TranscriptLine, anchor: HTMLElement | null) => paletteRef.current.open(line, anchor), []);
  const palette: SpeakerPaletteApi = useMemo(() => ({ ...rawPalette, open: openPalette }), [rawPalette, openPalette]);
  const targetId = rawPalette.target?.line.id;
  useEffect(() => {
    if (targetId && !p.allLines.some((l) => l.id === targetId)) paletteRef.current.close();
  }, [targetId, p.allLines]);

  const { navigateToTime, highlightedId } = useNavigateToTime(p.allLines, transcriptScroll, onTabChange);
  const onFindJump = p.onFindJump;
  const jump = useCallback(
    (segmentId: Id) => {
      onFindJump?.();
      transcriptScroll.current.scrollToSegment?.(segmentId, { align: 'center', behavior: 'smooth' });
    },
    [transcriptScroll, onFindJump],
  );
  const find = useFind(p.searchable, jump);
  const findOpen = find.open;
  const closeFind = find.close;
  const onFindOpenChange = p.onFindOpenChange;
  useEffect(() => onFindOpenChange?.(findOpen), [findOpen, onFindOpenChange]);
  useEffect(() => {
    if (tab !== 'transcript') closeFind();
  }, [tab, closeFind]);
  const openFind = find.setOpen;
  useEffect(() => {
    if (tab !== 'transcript' || !p.findEnabled) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        openFind(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tab, p.findEnabled, openFind]);

  usePlaybackFollow(p.allLines, audioPlayer.state.isLoaded, audioPlayer.state.isPlaying, transcriptScroll);

  useEffect(() => {
    const handle = transcriptScroll.current;
    handle.navigateToTime = navigateToTime;
    return () => {
      if (transcriptScroll.current.navigateToTime === navigateToTime) delete transcriptScroll.current.navigateToTime;
    };
  }, [transcriptScroll, navigateToTime]);
  useEffect(
    () => () => {
      transcriptScroll.current = {};
    },
    [transcriptScroll],
  );
  // Told once each time the transcript's scrolling becomes available.
  const onReady = pane.onReady;
  const wasReady = useRef(false);
  useEffect(() => {
    const ready = tab === 'transcript' && !!transcriptScroll.current.scrollToSegment;
    if (ready && !wasReady.current) onReady?.();
    wasReady.current = ready;
  });

  const importantIds = useMemo(() => lazyIdSet(p.allLines, (l) => !!l.important), [p.allLines]);
  const withSpeaker = useMemo(() => lazyIdSet(p.allLines, (l) => !!l.speakerId), [p.allLines]);
  const canStartChapter = !!chapterEditor.current.startChapterAt;
  const menu = useTranscriptContextMenu({
    meetingId,
    root: '[data-transcript-pane]',
    importantIds,
    annotate: p.annotate,
    addNote: (line) => notes.createReplyNote(line.id, line.startTime),
    speakerAction: (line) => palette.open(line, null),
    withSpeaker,
    saved: p.saved,
    onCorrected: p.onCorrected,
    startChapterFor: canStartChapter ? (line) => chapterEditor.current.startChapterAt?.(Math.floor(line.startTime)) : undefined,
    splitPointsFor: p.split ? (line) => p.split?.request(line) : undefined,
    lines: p.allLines,
    pendingSplitId: p.split?.pendingSegmentId ?? null,
  });

  const menuRef = useRef(menu);
  menuRef.current = menu;
  const openMenu = useCallback((line: TranscriptLine, at: { x: number; y: number }) => menuRef.current.openAt(line, at), []);
  const audioRef = useRef(audioPlayer);
  audioRef.current = audioPlayer;
  const isPlaying = audioPlayer.state.isPlaying;
  const player = useMemo(
    () => ({
      isPlaying,
      toggleFrom: (line: TranscriptLine) => {
        const { state, controls } = audioRef.current;
        if (state.isPlaying && playingLineId() === line.id) controls.pause();
        else controls.seekToSegment(line.startTime);
      },
    }),
    [isPlaying],
  );

  const layoutProps: TranscriptLayoutProps = {
    meetingId,
    items,
    meetingStart,
    isLive: p.kind === 'live',
    fromFile: pane.liveSource.fromFile,
    roster: speakers,
    userSpeakerId: pane.userSpeakerId ?? null,
    hasAudio: audioPlayer.state.hasAudio,
    edits: p.edits,
    annotate: p.annotate,
    palette,
    notes,
    noteNumbering: numbering,
    find: find.state,
    scrollHandle: transcriptScroll,
    liveTextOf: p.liveText ? (id) => p.liveText?.get(id) : pane.liveTextOf,
    openContextMenu: openMenu,
    footer: p.footer,
    liveText: p.liveText,
    player,
    split: p.split,
    highlightedId,
    proposals: p.proposals,
    scrollerRef: p.scrollerRef,
    onRowRender: p.onRowRender,
  };

  const transcript =
    items.length === 0 ? (
      <PaneSentence>{emptyTranscriptText(p.kind, meeting?.state)}</PaneSentence>
    ) : (
      <div data-transcript-pane="" className="flex min-h-0 flex-1 flex-col">
        {find.open && <FindBar find={find} />}
        {layout === 'flow' ? <ProseTranscript {...layoutProps} /> : <TranscriptRows {...layoutProps} />}
        {menu.element}
      </div>
    );

  // Built on the first look-up, not with every change of a live meeting's lines.
  const lineOf = useMemo(() => {
    const lines = p.allLines;
    let byId: Map<Id, TranscriptLine> | null = null;
    return (id: Id) => (byId ??= new Map(lines.map((l) => [l.id, l]))).get(id);
  }, [p.allLines]);

  const { copied, copy } = useCopyTab();
  const capture = useScreenshotCapture(meetingId);
  // The tab bar and its actions depend on none of the lines: kept as the same
  // elements while only lines change, so a live line's arrival leaves them be.
  const filterNode = p.filter?.(closeFind);
  const { findEnabled, summaryButton, copyEnabled, canCapture } = p;
  const findToggle = find.toggle;
  const toolbar = useMemo(
    () => (
      <Toolbar
        tab={tab}
        layout={layout}
        proseOffered={proseOffered}
        filter={filterNode}
        findEnabled={findEnabled}
        findOpen={findOpen}
        onFind={findToggle}
        focusMode={focusMode}
        onFocus={toggleFocusMode}
        summaryButton={summaryButton}
        copyEnabled={copyEnabled}
        copied={copied}
        onCopy={() => isCopyTab(tab) && copy(tab)}
        canCapture={canCapture}
        onCapture={capture}
      />
    ),
    [tab, layout, proseOffered, filterNode, findEnabled, findOpen, findToggle, focusMode, summaryButton, copyEnabled, copied, copy, canCapture, capture],
  );
  const { renderTabBar } = pane;
  const streaming = p.badges.streaming;
  const noteCount = numbering.list.length;
  const mediaCount = screenshots.length;
  const tabBar = useMemo(
    () => renderTabBar(toolbar, { ...(streaming === undefined ? null : { streaming }), notes: noteCount, media: mediaCount }),
    [renderTabBar, toolbar, streaming, noteCount, mediaCount],
  );
  const paletteHost = useMemo(() => <SpeakerPaletteHost palette={palette} />, [palette]);

  const viewInTranscript = useCallback(
    (screenshotId: Id) => {
      onTabChange('transcript');
      let tries = 0;
      const attempt = () => {
        if (transcriptScroll.current.scrollToScreenshot?.(screenshotId, { align: 'center', behavior: 'smooth' })) return;
        if (++tries < VIEW_IN_TRANSCRIPT_FRAMES) requestAnimationFrame(attempt);
      };
      requestAnimationFrame(attempt);
    },
    [onTabChange, transcriptScroll],
  );

  return (
    <>
      {tabBar}
      <TabContent
        tab={tab}
        meetingId={meetingId}
        transcript={transcript}
        summary={p.summary}
        focusedNoteId={focusedNoteId}
        notes={notes}
        onGoToLine={p.onGoToLine}
        lineOf={lineOf}
        insights={p.insights}
        onViewInTranscript={viewInTranscript}
      />
      {paletteHost}
    </>
  );
}
