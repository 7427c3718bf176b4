// A page around the player's hooks and components for tests: a bridge over a
// fake channel whose commands answer from a table (a function gets the
// arguments; a thrown or rejected value is the program's refusal) and whose
// events are emitted by hand.
//
//   const page = fakePage({ audio_has_audio: () => true });
//   renderHook(() => useAudioPlayer('m1'), { wrapper: page.wrapper });
//   page.emit('playback:state', { token: 5, seq: 9, playing: true });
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

export type Answer = (args: Record<string, unknown>) => unknown;

export function fakePage(answers: Record<string, Answer> = {}, now = () => 1000) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `${cmd} is not available in this build yet`;
      return answer(args);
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
  const bridge = createBridge(core, { now });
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
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <PageContext.Provider value={services}>{children}</PageContext.Provider>
    </QueryClientProvider>
  );
  return {
    answers,
    calls,
    bridge,
    client,
    wrapper,
    /** The calls of one command, their arguments in order. */
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb(payload, { event, id: 1, payload });
    },
  };
}

export type FakePage = ReturnType<typeof fakePage>;
