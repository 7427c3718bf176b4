// A page for meeting-view tests: a fake channel answering from a table (an
// unknown command gets this build's pending refusal), events emitted by
// hand, and the page services and query cache the view reads.
//
//   const page = meetingPage({ db_get_meeting_chrome: chrome });
//   render(page.wrap(<MeetingView meetingId="m1" … />));  page.emit('speaker:color_updated', {...});
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBridge } from '../../../../bridge';
import { createBridgeCore } from '../../../../bridge/core';
import { readPage } from '../../../../boot/page';
import { createFirstViewSignal } from '../../../../boot/sequence';
import type { Channel, EventCallback } from '../../../../ipc/transport';
import { createQueryClient } from '../../../../query/client';
import { PageContext, type PageServices } from '../../../../windows/PageContext';
import type { MeetingChrome, MeetingRow } from '../../types';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export const pending = (cmd: string) => `${cmd} is not available in this build yet`;

export function meetingPage(answers: Record<string, Answer> = {}) {
  const listeners = new Map<string, Set<EventCallback>>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let nextId = 1;
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (!(cmd in answers)) throw pending(cmd);
      let answer = answers[cmd];
      if (typeof answer === 'function') answer = (answer as (a: Record<string, unknown>) => unknown)(args);
      const value = await answer;
      if (value instanceof Error) throw value;
      return value ?? null;
    }),
    listen: vi.fn(async (event: string, cb: EventCallback) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => set.delete(cb);
    }),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  const core = createBridgeCore(channel, () => {});
  const bridge = createBridge(core);
  const client = createQueryClient();
  const services: PageServices = {
    page: readPage('?window=main'),
    channel,
    bridge,
    core,
    queries: null,
    boot: { mode: 'app', payload: null },
    firstView: createFirstViewSignal(),
    afterShown: () => {},
  };
  return {
    answers,
    calls,
    client,
    bridge,
    core,
    called: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    emit(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb(payload, { event, id: nextId++, payload });
    },
    wrap: (node: ReactNode) => (
      <QueryClientProvider client={client}>
        <PageContext.Provider value={services}>{node}</PageContext.Provider>
      </QueryClientProvider>
    ),
  };
}

export type MeetingPage = ReturnType<typeof meetingPage>;

export function meetingRow(over: Partial<MeetingRow> = {}): MeetingRow {
  return { id: 'm1', title: 'Weekly sync', state: 'ended', startedAt: 1_700_000_000, endedAt: 1_700_003_600, ...over };
}

export function chromeOf(meeting: MeetingRow, over: Partial<MeetingChrome> = {}): MeetingChrome {
  return {
    meeting,
    speakers: [],
    notes: [],
    screenshots: [],
    voiceRefSpeakerIds: [],
    learnedVoiceRefSpeakerIds: [],
    hintLocked: 0,
    syncedFrom: null,
    talk: [],
    firstSegments: [],
    ...over,
  };
}

/** The answers of a plain ended meeting with its data in place. */
export function endedMeetingAnswers(meeting = meetingRow(), over: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    db_get_meeting_chrome: chromeOf(meeting),
    db_fetch_segments: [],
    db_list_meeting_participant_channels: [],
    db_list_meeting_tags: [],
    db_list_tags: [],
    audio_has_audio: true,
    perf_mark: null,
    ...over,
  };
}

/** Lets promise callbacks and react-query's zero-delay notifications run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((done) => setTimeout(done, 0));
}
