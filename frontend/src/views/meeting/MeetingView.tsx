// The main window's screen for one meeting: it loads the meeting, decides
// whether it is being recorded right now, lays out the header, the tab area
// and the side column, and hands every region one shared detail.
//
//   <MeetingView meetingId={id} onDelete={leaveMeeting} onSelectSpeaker={openProfile} />
import { memo, useCallback, useMemo, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { usePerfMark } from '../../components/shared/hooks';
import { tagQueries } from '../../components/tags';
import { cn } from '../../components/shared/cn';
import { useEngineStore } from '../../stores/engineStore';
import { usePage } from '../../windows/PageContext';
import { MeetingDetailProvider } from './detail/MeetingDetailContext';
import { MeetingLinesProvider, useMeetingLines, type MeetingLines } from './detail/MeetingLinesContext';
import { useLiveSegmentSource } from './detail/liveSource';
import { useMeetingDetail, type HandedOverMeeting } from './detail/useMeetingDetail';
import { useMeetingQueries } from './detail/useMeetingQueries';
import { MeetingReadyGate } from './frame/MeetingReadyGate';
import { SinglePaneView } from './frame/SinglePaneView';
import { jumpTranscriptTo } from './frame/timeJump';
import { useDetailPanelLayout } from './frame/useDetailPanelLayout';
import { MeetingHeader } from './header/MeetingHeader';
import { useMeetingActions } from './header/useMeetingActions';
import { meetingDuration, useMeetingSplit } from './header/useMeetingSplit';
import { useChaptersRegeneration } from './player/chapters';
import { failedWithKeptWork } from './keptWork';
import { PlayerBar, playerBarKind, type PlayerBarProps } from './player/PlayerBar';
import { useAudioPlayer } from './player/useAudioPlayer';
import { SideColumn } from './side/SideColumn';
import { PresenceRail } from './speakers/PresenceRail';
import { useCandidatesStore, useUserSpeakerStore } from './speakers/stores';
import { useSuggestionsOnOpen } from './speakers/state/useSuggestionsOnOpen';
import { useSegmentAnnotations } from './transcript/annotations';
import type { Id, MeetingDetail, TalkEntry, TranscriptLine } from './types';

export interface MeetingViewProps {
  meetingId: Id;
  onDelete(): void;
  onSelectSpeaker(speakerId: Id): void;
  /** The library row the navigation carried, shown until the meeting's own data arrives. */
  meeting?: HandedOverMeeting | null;
}

export function MeetingView(props: MeetingViewProps) {
  const { bridge } = usePage();
  if (!bridge) return null;
  return (
    <MeetingReadyGate meetingId={props.meetingId} meeting={props.meeting}>
      <MeetingScreen {...props} />
    </MeetingReadyGate>
  );
}

/** The chrome's talk figures as lines from 0 to the seconds spoken, while the transcript loads. */
export function talkLines(talk: readonly TalkEntry[]): TranscriptLine[] {
  return talk.map((t, i) => ({
    id: `talk-${i}-${t.source}-${t.speakerId ?? 'none'}`,
    source: t.source,
    text: '',
    startTime: 0,
    endTime: t.seconds,
    speakerId: t.speakerId,
    speakerColor: null,
    assignmentKind: null,
    confidence: null,
    runnerUp: null,
    wordTimings: null,
  }));
}

// The screen redraws on every live line; these keep their elements while
// their inputs stay the same, and what in them draws the lines reads them
// from the meeting's lines instead.
const Header = memo(MeetingHeader);
const Column = memo(SideColumn);

/** The player bar with the lines its timeline draws. */
function LinesPlayerBar(props: Omit<PlayerBarProps, 'committedSegments' | 'pendingSegments'>) {
  const { committed, pending } = useMeetingLines();
  return <PlayerBar {...props} committedSegments={committed} pendingSegments={pending} />;
}

function MeetingScreen({ meetingId, onDelete, onSelectSpeaker, meeting: handedOver }: MeetingViewProps) {
  const { core, bridge } = usePage();
  const q = useMeetingQueries();
  const data = useMeetingDetail(meetingId, handedOver);
  const { meeting } = data;
  const { liveSource, rawSegments } = useLiveSegmentSource(meetingId, meeting, data.segments, data.transcriptCatchingUp);
  const { isLive } = liveSource;
  const audioPlayer = useAudioPlayer(meetingId, data.hasAudio);
  const holders = useRef<Pick<MeetingDetail, 'humanNotesRef' | 'transcriptScroll' | 'chapterEditor' | 'transcriptActions'>>({
    humanNotesRef: { current: '' },
    transcriptScroll: { current: {} },
    chapterEditor: { current: {} },
    transcriptActions: { current: {} },
  }).current;
  // One detail value while its parts stay the same, so the regions redraw only on a change.
  const detail = useMemo<MeetingDetail>(
    () => ({ ...data, liveSource, audioPlayer, ...holders }),
    [...Object.values(data), liveSource, audioPlayer, holders],
  );

  const annotations = useSegmentAnnotations(rawSegments, data.speakers);
  const committed = useMemo(
    () => (!isLive && data.talkWhileLoading ? talkLines(data.talkWhileLoading) : annotations.committedSegments),
    [isLive, data.talkWhileLoading, annotations.committedSegments],
  );
  const engineError = useEngineStore((s) => s.error);

  const layout = useDetailPanelLayout();
  const [tabBarSlot, setTabBarSlot] = useState<HTMLElement | null>(null);
  // An interrupted import has no end time: its bar spans the audio it kept.
  const keptWork = failedWithKeptWork(meeting, data.hasAudio, data.segments.length);
  const duration = keptWork && meeting?.endedAt == null ? audioPlayer.state.duration : meetingDuration(meeting);
  const actions = useMeetingActions({
    meetingId,
    meeting,
    setMeeting: data.setMeeting,
    setHasAudio: data.setHasAudio,
    onDeleted: onDelete,
  });
  // The matcher's questions are asked on open whatever the side column shows (panel, rail or nothing).
  useSuggestionsOnOpen(bridge, meetingId);
  const userSpeakerId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  // The halves get their own questions: those of the meeting that was split no longer apply.
  const clearSuggestions = useCallback((id: Id) => useCandidatesStore.getState().clearMeeting(id), []);
  const split = useMeetingSplit({ meetingId, meeting, duration, onSplit: onDelete, onSplitDone: clearSuggestions });
  const chapters = useChaptersRegeneration(meetingId);
  const chapterList = useQuery(q.chapters(meetingId)).data;
  const tagCount = useQuery(tagQueries(bridge!.database).ofMeeting(meetingId)).data?.length ?? 0;

  const sendMark = useCallback(
    (name: string, atEpochMs: number) => core?.call('perf_mark', { name, atEpochMs }) ?? Promise.resolve(),
    [core],
  );
  usePerfMark(sendMark, 'meeting_opened', meetingId, true);
  usePerfMark(sendMark, 'meeting_loaded', meetingId, data.transcriptLoaded);

  const ended = meeting?.state === 'ended';
  const canSplit = ended && !layout.focus;
  const onSplitAt = useCallback(
    (segmentId: Id, seconds: number) => {
      if (canSplit) split.request(segmentId, seconds);
    },
    [canSplit, split.request],
  );
  const pendingSplitId = split.splitPending?.segmentId ?? null;
  const paneSplit = useMemo(
    () => (canSplit ? { pendingSegmentId: pendingSplitId, request: split.request } : undefined),
    [canSplit, pendingSplitId, split.request],
  );
  const kind = playerBarKind(meeting, isLive, keptWork);
  const lines = useMemo<MeetingLines>(
    () => ({ committed: annotations.committedSegments, pending: annotations.pendingSegments, talk: committed }),
    [annotations.committedSegments, annotations.pendingSegments, committed],
  );
  // A jump looks the time up in the lines at that moment; held in a ref so the bar keeps its callback as lines arrive.
  const committedLines = useRef(lines.committed);
  committedLines.current = lines.committed;
  const onTimeJump = useCallback(
    (seconds: number) => jumpTranscriptTo(holders.transcriptScroll.current, committedLines.current, seconds, kind === 'live'),
    [holders, kind],
  );
  const meetingStart = meeting?.startedAt ?? null;
  const playerBar = useMemo(
    () =>
      kind && (
        <LinesPlayerBar
          kind={kind}
          meetingId={meetingId}
          meetingStart={meetingStart}
          notes={data.notes}
          chapters={chapterList ?? []}
          chaptersRegenerating={chapters.isRegenerating}
          duration={duration}
          onTimeJump={onTimeJump}
          onSplitAt={onSplitAt}
          canSplit={canSplit}
        />
      ),
    [kind, meetingId, meetingStart, data.notes, chapterList, chapters.isRegenerating, duration, onTimeJump, onSplitAt, canSplit],
  );

  const phase = isLive ? 'live' : (meeting?.state ?? '');
  const speakers = useMemo(
    () => ({ isLive, phase, onSelectSpeaker, onToggleLocked: actions.toggleLocked, onToggleCollapsed: layout.togglePanel }),
    [isLive, phase, onSelectSpeaker, actions.toggleLocked, layout.togglePanel],
  );
  const column = (
    <Column meetingId={meetingId} meeting={meeting} fromFile={liveSource.fromFile} onSelectSpeaker={onSelectSpeaker} speakers={speakers} />
  );

  return (
    <MeetingDetailProvider value={detail}>
      <MeetingLinesProvider value={lines}>
        <div data-testid="meeting-view" data-meeting-id={meetingId} data-side={layout.layout} className="flex h-full min-h-0 flex-col px-gutter pt-4">
          <Header
            meeting={meeting}
            syncedFrom={data.chrome?.syncedFrom ?? null}
            isLive={isLive}
            sessionActive={liveSource.isSessionActive}
            focus={layout.focus}
            hasAudio={data.hasAudio}
            screenshotCount={data.screenshots.length}
            segmentCount={data.segments.length}
            actions={actions}
            split={split}
            regenerateChapters={chapters.regenerate}
            playerBar={playerBar}
            tabBarSlot={setTabBarSlot}
          />
          {isLive && engineError && (
            <p role="alert" className="mb-2 rounded-md bg-warn/15 px-3 py-2 text-sm text-warn-ink">{`⚠ ${engineError}`}</p>
          )}
          <div
            ref={layout.bodyRef}
            data-testid="meeting-body"
            className={cn('min-h-0 flex-1', layout.layout === 'grid' ? 'grid grid-cols-[minmax(0,1fr)_17.5rem] gap-8' : 'flex gap-4')}
          >
            <div className="flex min-h-0 min-w-0 flex-1 flex-col">
              <SinglePaneView
                meetingId={meetingId}
                liveSource={liveSource}
                annotations={annotations}
                focus={layout.focus}
                tabBarSlot={tabBarSlot}
                split={paneSplit}
                userSpeakerId={userSpeakerId}
              />
            </div>
            {layout.layout === 'grid' && <aside className="min-h-0">{column}</aside>}
            {layout.layout === 'floating' && (
              // As tall as its sections, up to the window's bottom edge; the panel scrolls past that.
              <aside
                data-testid="floating-column"
                className="fixed right-4 z-20 flex w-[17.5rem] flex-col rounded-lg border border-line bg-elevated p-3 shadow-lg"
                style={{ top: 'calc(var(--chrome-h) + 0.75rem)', maxHeight: 'calc(100vh - var(--chrome-h) - 1.75rem)' }}
              >
                {column}
              </aside>
            )}
            {layout.layout === 'rail' && (
              <PresenceRail committedSegments={committed} tagCount={tagCount} isLive={isLive} onExpand={layout.togglePanel} />
            )}
          </div>
        </div>
      </MeetingLinesProvider>
    </MeetingDetailProvider>
  );
}
