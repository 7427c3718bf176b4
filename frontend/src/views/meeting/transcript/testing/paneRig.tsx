// A transcript pane on a fake bridge for component tests: commands answer
// from a table and are recorded; events are emitted by hand.
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { createBridge } from '../../../../bridge';
import { createBridgeCore } from '../../../../bridge/core';
import type { Channel, EventCallback } from '../../../../ipc/transport';
import { createQueryClient } from '../../../../query/client';
import { PageContext, type PageServices } from '../../../../windows/PageContext';
import { MeetingDetailProvider } from '../../detail/MeetingDetailContext';
import type { MeetingDetail, MeetingRow, MeetingTab, StoredSegment } from '../../types';
import type { TranscriptPaneProps } from '../paneProps';

export function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const invoked: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  const channel: Channel = {
    invoke: async (cmd, args = {}) => {
      invoked.push({ cmd, args });
      const answer = answers[cmd];
      return answer ? answer(args) : null;
    },
    listen: async (event, cb) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => set.delete(cb);
    },
    emit: () => {},
    shellOp: async () => null,
  };
  const bridge = createBridge(createBridgeCore(channel));
  const emit = (event: string, payload: unknown) => {
    for (const cb of listeners.get(event) ?? []) cb(payload, { event, payload } as never);
  };
  const calls = (cmd: string) => invoked.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { bridge, channel, invoked, calls, emit };
}

export function segment(id: string, text: string, extra: Partial<StoredSegment> = {}): StoredSegment {
  return {
    id,
    source: 'microphone',
    text,
    startTime: 0,
    endTime: 1,
    speakerId: null,
    speakerColor: null,
    assignmentKind: null,
    confidence: null,
    runnerUp: null,
    wordTimings: null,
    ...extra,
  };
}

export function meetingDetail(meeting: Partial<MeetingRow>, fields: Partial<MeetingDetail> = {}): MeetingDetail {
  const row: MeetingRow = { id: 'm1', title: 'Weekly', state: 'ended', startedAt: null, endedAt: null, ...meeting };
  return {
    meetingId: row.id,
    meeting: row,
    segments: [],
    speakers: [],
    notes: [],
    screenshots: [],
    hasAudio: false,
    loading: false,
    talkWhileLoading: null,
    transcriptCatchingUp: false,
    chrome: null,
    setMeeting: () => {},
    setSpeakers: () => {},
    setNotes: () => {},
    setSegments: () => {},
    setHasAudio: () => {},
    audioPlayer: {
      state: { hasAudio: false, isLoaded: false, isProcessing: false, isPlaying: false, duration: 0 },
      controls: { play() {}, pause() {}, toggle() {}, seek() {}, seekToMeetingTime() {}, seekToSegment: vi.fn(), stop() {} },
    },
    humanNotesRef: { current: '' },
    transcriptScroll: { current: {} },
    chapterEditor: { current: {} },
    transcriptActions: { current: {} },
    ...fields,
  };
}

export function paneProps(tab: MeetingTab = 'transcript', extra: Partial<TranscriptPaneProps> = {}): TranscriptPaneProps {
  return {
    activeTab: tab,
    onTabChange: vi.fn(),
    renderTabBar: (actions) => <div data-testid="tab-bar">{actions}</div>,
    liveSource: { isSessionActive: false, isLive: false, usesEngineSegments: false, livePresentation: false, fromFile: false },
    ...extra,
  };
}

export function renderPane(ui: ReactNode, detail: MeetingDetail, fake = fakeBridge()) {
  const client = createQueryClient();
  const page = { bridge: fake.bridge } as unknown as PageServices;
  const wrap = (node: ReactNode) => (
    <PageContext.Provider value={page}>
      <QueryClientProvider client={client}>
        <MeetingDetailProvider value={detail}>{node}</MeetingDetailProvider>
      </QueryClientProvider>
    </PageContext.Provider>
  );
  const wrapWith = (node: ReactNode, value: MeetingDetail) => (
    <PageContext.Provider value={page}>
      <QueryClientProvider client={client}>
        <MeetingDetailProvider value={value}>{node}</MeetingDetailProvider>
      </QueryClientProvider>
    </PageContext.Provider>
  );
  const result = render(wrap(ui));
  return {
    ...result,
    fake,
    client,
    rerender: (node: ReactNode) => result.rerender(wrap(node)),
    /** Draws again with a changed detail (a refetched chrome, say). */
    rerenderWith: (node: ReactNode, value: MeetingDetail) => result.rerender(wrapWith(node, value)),
  };
}
