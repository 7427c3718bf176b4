// The tab area: the current tab, the tabs a meeting has, the pane that draws
// them (live or historical), the one-time move to a saved summary and the
// fallbacks when a tab loses its content. The pane draws the tabs' content,
// "View in transcript" of the media tab included.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useQueryClient } from '@tanstack/react-query';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import { useLiveTextOf } from '../detail/liveSegments';
import { useMeetingQueries } from '../detail/useMeetingQueries';
import { usePasteScreenshot } from '../screenshots/useScreenshots';
import { stripThinking } from '../summary/thinking';
import { useLlmStreaming } from '../summary/useLlmStreaming';
import type { SegmentAnnotations } from '../transcript/annotations';
import { HistoricalTranscriptPane } from '../transcript/HistoricalTranscriptPane';
import { LiveTranscriptPane } from '../transcript/LiveTranscriptPane';
import type { TabBadges, TranscriptPaneProps } from '../transcript/paneProps';
import type { Id, LiveSource, MeetingTab } from '../types';
import { SkeletonRows } from './LoadingSkeleton';
import { TabBar } from './TabBar';
import { effectiveTab, visibleTabs } from './tabs';

/** Whether a summary snapshot holds a saved summary with more than white space. */
export function hasSavedSummary(snapshot: unknown): boolean {
  const saved = (snapshot as { saved?: { content?: unknown } | null } | null)?.saved;
  return typeof saved?.content === 'string' && stripThinking(saved.content).trim() !== '';
}

export interface SinglePaneViewProps {
  meetingId: Id;
  liveSource: LiveSource;
  annotations: SegmentAnnotations;
  focus: boolean;
  /** Where the tab bar goes (the header's slot); null until it is mounted. */
  tabBarSlot: HTMLElement | null;
  /** The pending split and its request, for an ended meeting outside focus mode. */
  split?: TranscriptPaneProps['split'];
  /** The user's own speaker (bold labels in the transcript). */
  userSpeakerId?: Id | null;
}

export function SinglePaneView({ meetingId, liveSource, annotations, focus, tabBarSlot, split, userSpeakerId = null }: SinglePaneViewProps) {
  const detail = useMeetingDetailContext();
  const client = useQueryClient();
  const q = useMeetingQueries();
  const [chosen, setChosen] = useState<MeetingTab>('transcript');
  const userMoved = useRef(false);
  const streaming = useLlmStreaming(meetingId);
  const liveTextOf = useLiveTextOf();

  const state = detail.meeting?.state ?? null;
  const historical = !liveSource.livePresentation;
  const tabs = visibleTabs({
    hasAgenda: false,
    historical,
    state,
    hasSegments: detail.segments.length > 0,
    screenshotCount: detail.screenshots.length,
  });
  const active = effectiveTab(chosen, tabs);
  useEffect(() => {
    if (active !== chosen) setChosen(active);
  }, [active, chosen]);

  const onTabChange = useCallback((tab: MeetingTab) => {
    userMoved.current = true;
    setChosen(tab);
  }, []);

  // Open on the summary once, when the user wants that and a real one exists.
  const preferSummary = useSettingsStore((s) => s.settings?.preferSummaryTabWhenAvailable === true);
  useEffect(() => {
    if (!preferSummary) return;
    let live = true;
    client.fetchQuery(q.summary(meetingId)).then(
      (snapshot) => {
        if (live && !userMoved.current && hasSavedSummary(snapshot)) setChosen('summary');
      },
      (error: unknown) => console.error('[SinglePaneView] summary read failed:', error),
    );
    return () => {
      live = false;
    };
    // Once per screen: later changes of the setting do not move the tab.
  }, [preferSummary]);

  usePasteScreenshot(meetingId, liveSource.livePresentation && active === 'transcript');

  const ended = state === 'ended';
  const renderTabBar = useCallback(
    (actions: ReactNode, badges: TabBadges): ReactNode => {
      const pulsing = historical && (badges.streaming ?? streaming) ? PULSING : undefined;
      const bar = (
        <TabBar
          tabs={tabs}
          active={active}
          onSelect={onTabChange}
          counts={{ notes: badges.notes ?? detail.notes.length, media: badges.media ?? detail.screenshots.length }}
          pulsing={pulsing}
          onHover={(tab) => {
            if (tab !== 'summary' || !historical || !ended) return;
            void client.prefetchQuery(q.summary(meetingId));
          }}
          actions={actions}
          hideTabs={focus}
        />
      );
      return tabBarSlot ? createPortal(bar, tabBarSlot) : null;
    },
    // `tabs` is rebuilt each render; its contents are what matter.
    [tabs.join(), active, onTabChange, historical, streaming, ended, focus, tabBarSlot, detail.notes.length, detail.screenshots.length, client, q, meetingId],
  );

  const skeleton = !liveSource.isLive && detail.loading && !liveSource.usesEngineSegments;
  if (skeleton)
    return (
      <>
        {tabBarSlot && createPortal(<TabBar tabs={['transcript']} active="transcript" inert hideTabs={false} />, tabBarSlot)}
        <SkeletonRows />
      </>
    );

  const paneProps: TranscriptPaneProps = {
    activeTab: active,
    onTabChange,
    renderTabBar,
    liveSource,
    split,
    userSpeakerId,
  };
  return (
    <div
      data-testid="tab-area"
      data-active-tab={active}
      data-presentation={liveSource.livePresentation ? 'live' : 'historical'}
      className="flex min-h-0 flex-1 flex-col">
      {liveSource.livePresentation ? (
        <LiveTranscriptPane
          {...paneProps}
          liveTextOf={liveTextOf}
          lines={annotations.liveSegments}
          committed={annotations.committedSegments}
          pending={annotations.pendingSegments}
        />
      ) : (
        <HistoricalTranscriptPane {...paneProps} />
      )}
    </div>
  );
}

const PULSING: ReadonlySet<MeetingTab> = new Set<MeetingTab>(['summary', 'actions']);
