// The test rig of the summary, actions and notes tabs: a real bridge over a
// scripted back end, a fresh query cache and a meeting detail whose notes
// list is live state, as the meeting view's is.
import { useState, type ReactNode } from 'react';
import { vi } from 'vitest';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBridge } from '../../../../bridge';
import { createBridgeCore } from '../../../../bridge/core';
import type { Channel } from '../../../../ipc/transport';
import { createQueryClient } from '../../../../query/client';
import { fakeBackend, settle } from '../../../../stores/testing/fakeBackend';
import { PageContext, type PageServices } from '../../../../windows/PageContext';
import { MeetingDetailProvider } from '../../detail/MeetingDetailContext';
import type { MeetingDetail, MeetingRow, NoteRecord, Patch } from '../../types';

/** Lets answers and the query cache's deferred notifications run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 3; i++) {
    await settle();
    await new Promise((done) => setTimeout(done, 0));
  }
}

export function meetingRow(fields: Partial<MeetingRow> = {}): MeetingRow {
  return { id: 'm1', title: 'Weekly', state: 'ended', startedAt: 1_700_000_000, endedAt: 1_700_003_600, ...fields };
}

export function noteRecord(fields: Partial<NoteRecord> & { id: string }): NoteRecord {
  return { meetingId: 'm1', segmentId: null, text: '', startTime: null, createdAt: 1, updatedAt: 1, author: null, ...fields };
}

export function rig(answers: Record<string, unknown> = {}, options: { meeting?: MeetingRow; notes?: NoteRecord[] } = {}) {
  const backend = fakeBackend(answers);
  const channel: Channel = {
    invoke: (cmd, args) => backend.invoke(cmd, args),
    listen: (event, cb) => backend.listen(event, (payload) => cb(payload, { event, id: 0, payload })),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  const core = createBridgeCore(channel);
  const bridge = createBridge(core);
  const client = createQueryClient();
  const page = { bridge, core, channel, queries: null, boot: null } as unknown as PageServices;
  const state: { notes: NoteRecord[]; detail: MeetingDetail | null } = { notes: options.notes ?? [], detail: null };

  function Detail({ children }: { children: ReactNode }) {
    const [notes, setNotes] = useState<NoteRecord[]>(state.notes);
    const [meeting, setMeeting] = useState<MeetingRow>(options.meeting ?? meetingRow());
    state.notes = notes;
    const detail = {
      meetingId: meeting.id,
      meeting,
      segments: [],
      speakers: [],
      notes,
      screenshots: [],
      hasAudio: false,
      loading: false,
      talkWhileLoading: null,
      transcriptCatchingUp: false,
      chrome: null,
      setMeeting: (p: Patch<MeetingRow>) => setMeeting((old) => (typeof p === 'function' ? p(old) : p)),
      setSpeakers: () => {},
      setNotes: (p: Patch<NoteRecord[]>) => setNotes((old) => (typeof p === 'function' ? p(old) : p)),
      setSegments: () => {},
      setHasAudio: () => {},
      audioPlayer: { state: { hasAudio: false, isLoaded: false, isProcessing: false, isPlaying: false, duration: 0 }, controls: {} },
      humanNotesRef: { current: meeting.humanNotes ?? '' },
      transcriptScroll: { current: {} },
      chapterEditor: { current: {} },
      transcriptActions: { current: {} },
    } as unknown as MeetingDetail;
    state.detail = detail;
    return <MeetingDetailProvider value={detail}>{children}</MeetingDetailProvider>;
  }

  function Wrapper({ children }: { children: ReactNode }) {
    return (
      <PageContext.Provider value={page}>
        <QueryClientProvider client={client}>
          <Detail>{children}</Detail>
        </QueryClientProvider>
      </PageContext.Provider>
    );
  }

  const sent = (command: string) => backend.calls.filter((c) => c.command === command).map((c) => c.args);
  return { backend, bridge, client, Wrapper, state, sent };
}
