// A page for meeting-view tests: a bridge over a fake channel that answers
// from a table and records every call, events emitted by hand, and the page,
// query-cache and meeting-detail providers the view reads.
//
//   const page = meetingPage({ db_get_meeting_chrome: chromeOf(meetingRow()) });
//   page.render(<MeetingView meetingId="m1" … />);  page.emit('speaker:color_updated', {...});
//   expect(page.callsOf('db_update_meeting')).toEqual([{ id: 'm1', title: 'New' }]);
//
// An answer is a value, a promise, or a function of the arguments. An Error
// (or a throw) rejects with that value; `refusal(text)` rejects with the bare
// sentence, as the program's own refusals arrive. A command with no answer
// gets this build's refusal for a command it does not carry yet.
import { useState, type ReactElement, type ReactNode } from 'react';
import { vi } from 'vitest';
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBridge } from '../../../bridge';
import { createBridgeCore } from '../../../bridge/core';
import { readPage } from '../../../boot/page';
import { createFirstViewSignal } from '../../../boot/sequence';
import type { Channel, EventCallback } from '../../../ipc/transport';
import { createQueryClient } from '../../../query/client';
import { settle } from '../../../stores/testing/fakeBackend';
import { PageContext, type PageServices } from '../../../windows/PageContext';
import { MeetingDetailProvider } from '../detail/MeetingDetailContext';
import type { MeetingDetail, MeetingRow, NoteRecord, Patch } from '../types';
import { audioPlayerOf, detailOf, meetingRow } from './fixtures';

export { settle };

// Not `unknown`, which would swallow the function member and leave inline answers' arguments untyped.
export type Answer = ((args: Record<string, unknown>) => unknown) | {} | null | undefined;
export type Answers = Record<string, Answer>;

export const pending = (cmd: string) => `${cmd} is not available in this build yet`;

class Refusal {
  constructor(readonly text: string) {}
}

/** An answer that rejects with the program's sentence `text`. */
export const refusal = (text: string) => new Refusal(text);

export interface PageOptions {
  /** The bridge's clock (a fixed 1000 ms unless given). */
  now?: () => number;
  /** A fixed meeting detail around whatever the page draws. */
  detail?: MeetingDetail;
  /** A detail whose meeting and notes are React state, as the meeting view's are. */
  live?: { meeting?: MeetingRow; notes?: NoteRecord[] };
}

export function meetingPage(answers: Answers = {}, options: PageOptions = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  let nextId = 1;
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (!(cmd in answers)) throw pending(cmd);
      let answer = answers[cmd];
      if (typeof answer === 'function') answer = (answer as (a: Record<string, unknown>) => unknown)(args);
      const value = await answer;
      if (value instanceof Error) throw value;
      if (value instanceof Refusal) throw value.text;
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
  const bridge = createBridge(core, { now: options.now ?? (() => 1000) });
  const client = createQueryClient();
  const services: PageServices = {
    page: readPage('?window=main'),
    channel,
    bridge,
    core,
    queries: null,
    boot: { mode: 'app', payload: null },
    firstView: createFirstViewSignal(),
    afterShown: vi.fn(),
  };
  const state: { notes: NoteRecord[]; detail: MeetingDetail | null } = { notes: options.live?.notes ?? [], detail: options.detail ?? null };

  function LiveDetail({ children }: { children: ReactNode }) {
    const [notes, setNotes] = useState<NoteRecord[]>(state.notes);
    const [meeting, setMeeting] = useState<MeetingRow>(options.live?.meeting ?? meetingRow({ title: 'Weekly' }));
    state.notes = notes;
    const detail = detailOf({
      meeting,
      hasAudio: false,
      notes,
      setMeeting: (p: Patch<MeetingRow>) => setMeeting((old) => (typeof p === 'function' ? p(old) : p)),
      setNotes: (p: Patch<NoteRecord[]>) => setNotes((old) => (typeof p === 'function' ? p(old) : p)),
      audioPlayer: audioPlayerOf({ hasAudio: false, isLoaded: false }),
      humanNotesRef: { current: meeting.humanNotes ?? '' },
    });
    state.detail = detail;
    return <MeetingDetailProvider value={detail}>{children}</MeetingDetailProvider>;
  }

  const wrap = (node: ReactNode, detail: MeetingDetail | null = options.detail ?? null) => {
    let inner = node;
    if (options.live) inner = <LiveDetail>{node}</LiveDetail>;
    else if (detail) inner = <MeetingDetailProvider value={detail}>{node}</MeetingDetailProvider>;
    return (
      <PageContext.Provider value={services}>
        <QueryClientProvider client={client}>{inner}</QueryClientProvider>
      </PageContext.Provider>
    );
  };

  return {
    answers,
    calls,
    channel,
    core,
    bridge,
    client,
    services,
    /** The live detail's notes and last drawn detail (with `live`). */
    state,
    /** The arguments of one command's calls, in order. */
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event: string, payload?: unknown) {
      for (const cb of listeners.get(event) ?? []) cb(payload, { event, id: nextId++, payload });
    },
    listening: (event: string) => (listeners.get(event)?.size ?? 0) > 0,
    wrap,
    wrapper: ({ children }: { children: ReactNode }) => wrap(children),
    /** Draws `ui` in the page (around `detail` if given); `rerender` keeps the providers, `rerenderWith` swaps the detail (a refetched chrome, say). */
    render(ui: ReactElement, detail: MeetingDetail | null = options.detail ?? null) {
      const result = render(wrap(ui, detail));
      return {
        ...result,
        rerender: (node: ReactElement) => result.rerender(wrap(node, detail)),
        rerenderWith: (node: ReactElement, detail: MeetingDetail) => result.rerender(wrap(node, detail)),
      };
    },
  };
}

export type MeetingPage = ReturnType<typeof meetingPage>;

/** A page built and drawn at once: the page's calls and events beside the render result. */
export function renderInPage(ui: ReactElement, answers: Answers = {}, options: PageOptions = {}) {
  const page = meetingPage(answers, options);
  return { ...page, ...page.render(ui) };
}

/** A promise with its resolve and reject in hand, for answers that arrive when the test says. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets answers, promise callbacks and react-query's zero-delay notifications run (real timers only; `settle` under fake ones). */
export async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await settle();
    await new Promise((done) => setTimeout(done, 0));
  }
}
