// Test rig of the speaker views: a bridge over a scripted channel (canned
// answers, recorded calls, events emitted by hand) and the providers views need.
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createBridge, type Bridge } from '../../../../bridge';
import { createBridgeCore } from '../../../../bridge/core';
import type { Channel, EventCallback } from '../../../../ipc/transport';
import { PageContext, type PageServices } from '../../../../windows/PageContext';
import { MeetingDetailProvider } from '../../detail/MeetingDetailContext';
import type { MeetingDetail } from '../../types';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface Rig {
  bridge: Bridge;
  calls: { cmd: string; args: Record<string, unknown> }[];
  answers: Record<string, Answer>;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
  client: QueryClient;
  wrap(children: ReactNode): ReactNode;
}

export function rig(answers: Record<string, Answer> = {}): Rig {
  const calls: Rig['calls'] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  const channel: Channel = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      let answer = answers[cmd];
      if (typeof answer === 'function') answer = (answer as (a: Record<string, unknown>) => unknown)(args);
      answer = await answer;
      if (answer instanceof Error) throw answer.message;
      return answer ?? null;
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
  const bridge = createBridge(createBridgeCore(channel), { now: () => 1000 });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const services = { bridge, channel, core: null, page: null, queries: null, boot: null } as unknown as PageServices;
  return {
    bridge,
    calls,
    answers,
    client,
    emit(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb(payload, { event, id: 1, payload });
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    wrap: (children) => (
      <QueryClientProvider client={client}>
        <PageContext.Provider value={services}>{children}</PageContext.Provider>
      </QueryClientProvider>
    ),
  };
}

/** A promise with its resolve in hand, for answers that arrive when the test says. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** A meeting detail with no-op setters; the roster setter applies patches to `detail.speakers`. */
export function detailOf(over: Partial<MeetingDetail> = {}): MeetingDetail {
  const detail: MeetingDetail = {
    meetingId: 'm1',
    meeting: { id: 'm1', title: 'Sync', state: 'ended', startedAt: 1000, endedAt: 2000 },
    segments: [],
    speakers: [],
    voiceRefSpeakerIds: [],
    learnedVoiceRefSpeakerIds: [],
    notes: [],
    screenshots: [],
    hasAudio: true,
    loading: false,
    talkWhileLoading: null,
    transcriptCatchingUp: false,
    chrome: null,
    setMeeting: () => {},
    setSpeakers: (patch) => {
      detail.speakers = typeof patch === 'function' ? patch(detail.speakers) : patch;
    },
    setNotes: () => {},
    setSegments: () => {},
    setHasAudio: () => {},
    audioPlayer: {
      state: { hasAudio: true, isLoaded: true, isProcessing: false, isPlaying: false, duration: 0 },
      controls: { play() {}, pause() {}, toggle() {}, seek() {}, seekToMeetingTime() {}, seekToSegment() {}, stop() {} },
    },
    humanNotesRef: { current: '' },
    transcriptScroll: { current: {} },
    chapterEditor: { current: {} },
    transcriptActions: { current: {} },
    ...over,
  };
  return detail;
}

export function withDetail(detail: MeetingDetail, children: ReactNode): ReactNode {
  return <MeetingDetailProvider value={detail}>{children}</MeetingDetailProvider>;
}
