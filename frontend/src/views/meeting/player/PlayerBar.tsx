// The player bar under the meeting title: the timeline, the transport and the
// chapters. While a recording runs the strip grows with the elapsed time and
// only scrolls the transcript; for a finished meeting a press seeks. When the
// recording ends the bar glides from the live to the ended geometry.
//
//   <PlayerBar kind="ended" meetingId={id} duration={600} … onTimeJump={jump} onSplitAt={split} />
import { useEffect, useMemo, useRef, useState } from 'react';
import { SkipBack, SkipForward } from 'lucide-react';
import { IconButton } from '../../../components/shared/Buttons';
import { ContextMenu, type MenuItem } from '../../../components/shared/ContextMenu';
import { useReducedMotion } from '../../../components/shared/hooks';
import { clock } from '../../../format/durations';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { Id, MeetingRow, NoteRecord, TranscriptLine } from '../types';
import { ChapterCaption } from './ChapterCaption';
import { computeDensity, createLayerMemo, createWordCache, drawnBuckets, reachedExtent } from './density';
import { timelineMenuEntries } from './timelineMenu';
import { TimelineStrip, type NoteMarker } from './TimelineStrip';
import { TransportButton } from './TransportButton';
import { audioRecordingEnabled, transportState } from './transport';
import type { ChapterRecord, PlayerBarKind } from './types';
import { useBarTiming } from './useBarTiming';
import { useChaptersEditor } from './useChaptersEditor';

export interface PlayerBarProps {
  kind: PlayerBarKind;
  meetingId: Id;
  /** Seconds since the epoch. */
  meetingStart: number | null;
  notes: NoteRecord[];
  committedSegments: TranscriptLine[];
  pendingSegments: TranscriptLine[];
  chapters: ChapterRecord[];
  chaptersRegenerating: boolean;
  /** `endedAt` − `startedAt`; for a meeting without an end, the audio's own length (0 while unknown). */
  duration: number;
  onTimeJump(seconds: number): void;
  onSplitAt(segmentId: Id, seconds: number): void;
  /** Whether "Split meeting here" is offered; by default for an ended meeting outside focus mode. */
  canSplit?: boolean;
}

/** Which bar the meeting shows, or null for none; a failed meeting has one when it kept work (`failedWithKeptWork`). */
export function playerBarKind(meeting: MeetingRow | null, isLive: boolean, keptWork = false): PlayerBarKind | null {
  if (isLive || meeting?.state === 'recording' || meeting?.state === 'restarting') return 'live';
  if (meeting?.state === 'processing' || meeting?.state === 'ended') return 'ended';
  if (meeting?.state === 'failed' && keptWork) return 'ended';
  return null;
}

const NOTE_PREVIEW_CHARS = 80;

// Made once and shared: the bar redraws as live lines arrive.
const TO_START_ICON = <SkipBack size={13} />;
const TO_END_ICON = <SkipForward size={13} />;

/** Every note with a start time, as a mark on the timeline. */
export function noteMarkers(notes: readonly NoteRecord[]): NoteMarker[] {
  return notes
    .filter((n) => typeof n.startTime === 'number' && Number.isFinite(n.startTime))
    .map((n) => ({ id: n.id, time: n.startTime!, text: Array.from(n.text).slice(0, NOTE_PREVIEW_CHARS).join('') }));
}

export function PlayerBar(props: PlayerBarProps) {
  const { kind, meetingId, duration, chaptersRegenerating: regenerating, onTimeJump } = props;
  const { audioPlayer, chapterEditor, transcriptScroll } = useMeetingDetailContext();
  const { state: player, controls } = audioPlayer;
  const settings = useSettingsStore((s) => s.settings);
  const focusMode = useFocusModeStore((s) => s.active);
  const reduced = useReducedMotion();
  const strip = useRef<HTMLDivElement | null>(null);
  const [hover, setHover] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; items: MenuItem[] } | null>(null);

  const { timing, elapsed, settle, head, setHead } = useBarTiming(kind, props.meetingStart, duration, meetingId);
  const transport = transportState(kind, player, audioRecordingEnabled(settings));
  const playable = transport === 'playable';
  const live = kind === 'live';

  const cache = useRef(createWordCache());
  const layers = useRef(createLayerMemo());
  const buckets = useMemo(
    () =>
      computeDensity({
        committed: props.committedSegments,
        pending: props.pendingSegments,
        axis: timing.axis,
        live,
        cache: cache.current,
        layers: layers.current,
      }),
    [props.committedSegments, props.pendingSegments, timing.axis, live],
  );
  const drawn = drawnBuckets(reachedExtent(timing.edge, props.committedSegments, layers.current), timing.axis);
  const notes = useMemo(() => noteMarkers(props.notes), [props.notes]);

  const moveTo = (seconds: number, play: boolean) => {
    setHover(null);
    editor.handleHoverTime(null);
    onTimeJump(seconds);
    if (live) return;
    setHead(seconds);
    if (!playable) return;
    if (play) controls.seekToSegment(seconds);
    else controls.seekToMeetingTime(seconds);
  };
  const seek = (seconds: number) => moveTo(seconds, false);

  const editable = !live && !regenerating && !!meetingId;
  const editor = useChaptersEditor({
    chapters: live || regenerating ? noChapters : props.chapters,
    duration,
    meetingId: meetingId || null,
    playhead: head,
    strip,
    seek,
  });

  // Other regions (the timeline's menu, the transcript's line menu) start chapters through this.
  const addChapter = editor.handleAddChapterAt;
  useEffect(() => {
    if (!editable) return;
    const holder = chapterEditor.current;
    const startChapterAt = (seconds: number) => void addChapter(seconds);
    holder.startChapterAt = startChapterAt;
    return () => {
      if (holder.startChapterAt === startChapterAt) delete holder.startChapterAt;
    };
  }, [editable, chapterEditor, addChapter]);

  const openMenu = (at: number, point: { x: number; y: number }) => {
    const entries = timelineMenuEntries({
      at,
      playable,
      canSplit: props.canSplit ?? (kind === 'ended' && !focusMode),
      segments: props.committedSegments,
      canAddChapter: editable,
      chapters: editor.decoratedChapters,
    });
    if (entries.length === 0) return;
    const items = entries.map<MenuItem>((entry) => ({
      label: entry.label,
      onSelect: () => {
        if (entry.kind === 'play') moveTo(entry.at, true);
        else if (entry.kind === 'chapter') editor.handleAddChapterAt(entry.at);
        else {
          props.onSplitAt(entry.segmentId, entry.at);
          transcriptScroll.current.scrollToSegment?.(entry.segmentId, { align: 'center', behavior: 'smooth' });
        }
      },
    }));
    setMenu({ at: point, items });
  };

  const shownPosition = hover ?? timing.head;
  return (
    <div data-testid="player-bar" data-kind={kind} className="select-none">
      <TimelineStrip
        kind={kind}
        meetingId={meetingId}
        stripRef={strip}
        timing={timing}
        buckets={buckets}
        drawn={drawn}
        notes={notes}
        playing={player.isPlaying}
        jumpBars={reduced}
        ticks={{
          chapters: editor.decoratedChapters,
          active: editor.activeChapterIndex,
          highlight: editor.highlightChapterIndex,
          editable,
          opacity: regenerating ? 0 : settle,
          onGrab: editor.handleChapterTickMouseDown,
        }}
        onSeek={seek}
        onMenu={openMenu}
        onHover={(t) => {
          setHover(t);
          editor.handleHoverTime(t);
        }}
      />
      <div className="mt-[3px] flex h-[18px] items-center gap-1 text-xs text-ink-3">
        <IconButton size="xs" icon={TO_START_ICON} label="Jump to start" disabled={live} onClick={() => seek(0)} />
        <TransportButton state={transport} playing={player.isPlaying} onToggle={controls.toggle} />
        <IconButton size="xs" icon={TO_END_ICON} label="Jump to end" disabled={live} onClick={() => seek(duration)} />
        {!live && (
          <ChapterCaption editor={editor} regenerating={regenerating} editable={editable} playhead={head} onSeek={seek} />
        )}
        <span className="ml-auto tabular-nums" data-testid="player-position">
          {live ? clock(elapsed) : `${clock(shownPosition)} / ${clock(duration)}`}
        </span>
      </div>
      {menu && <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} />}
    </div>
  );
}

const noChapters: ChapterRecord[] = [];
