// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from './testing/fakeBackend';

// Every test starts the store afresh, as a page does once.
async function freshStore(answers: Record<string, unknown> = {}) {
  vi.resetModules();
  const mod = await import('./engineStore');
  const backend = fakeBackend({ engine_get_model_statuses: {}, engine_get_models_ready: false, ...answers });
  mod.initEngineStore(backend);
  await settle();
  return { ...mod, backend, state: () => mod.useEngineStore.getState() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('engine store start', () => {
  it('refuses a second start', async () => {
    const { initEngineStore, backend } = await freshStore();
    expect(() => initEngineStore(backend)).toThrow(
      'initEngineStore() was called twice — the bootstrap is single-call. If this fires from HMR or a test, reset the module between calls.',
    );
  });

  it('seeds the model statuses and readiness', async () => {
    const { state } = await freshStore({
      engine_get_model_statuses: { diar: { phase: 'downloading', progress: 0.25 } },
      engine_get_models_ready: true,
    });
    expect(state().modelsReady).toBe(true);
    expect(state().modelStatuses).toEqual([
      { model: 'diar', phase: 'downloading', progress: 0.25 },
      { model: 'asr', phase: 'ready', progress: 1 },
      { model: 'vad', phase: 'ready', progress: 1 },
    ]);
  });

  it('logs failed start reads and keeps the defaults', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { state } = await freshStore({
      engine_get_model_statuses: new Error('not available'),
      engine_get_models_ready: new Error('not available'),
    });
    expect(state().modelsReady).toBe(false);
    const tags = error.mock.calls.map((c) => c[0]);
    expect(tags).toContain('[engineStore] getModelStatuses failed:');
    expect(tags).toContain('[engineStore] getModelsReady failed:');
  });

  it('an import batch event is never overwritten by the later snapshot', async () => {
    let answer!: (v: unknown) => void;
    vi.resetModules();
    const mod = await import('./engineStore');
    const backend = fakeBackend({ engine_get_import_batch: () => new Promise((r) => (answer = r)) });
    mod.initEngineStore(backend);
    await settle();
    backend.emit('import:batch', { position: 2, total: 2, queued: [] });
    answer({ position: 1, total: 2, queued: [] });
    await settle();
    expect(mod.useEngineStore.getState().importBatch).toMatchObject({ position: 2 });
  });

  it('a page that loads while an import runs shows it with the progress it has made', async () => {
    vi.setSystemTime(1_700_000_060_000);
    const running = {
      meetingId: 'm1',
      fileName: 'board call.m4a',
      title: 'board call',
      totalMs: 600_000,
      sizeBytes: 4096,
      fromPhone: false,
      elapsedMs: 60_000,
      processedMs: 150_000,
    };
    const { state, backend } = await freshStore({ engine_get_running_import: running });
    expect(state().importProgress).toEqual({
      meetingId: 'm1',
      fileName: 'board call.m4a',
      title: 'board call',
      totalMs: 600_000,
      sizeBytes: 4096,
      fromPhone: false,
      startedAtMs: 1_700_000_000_000,
      processedBeforeMs: 150_000,
    });
    // Its lines so far stay, and it ends as one seen from its start does.
    backend.emit('engine:event', { type: 'utterance', id: 'u1', state: 'committed', text: 'hi', startTime: 150, endTime: 152 });
    expect(state().segments).toHaveLength(1);
    backend.emit('import:ended');
    expect(state().importProgress).toBeNull();
  });

  it.each<[string, unknown, string[]]>([
    ['nothing runs', null, []],
    ['an import started meanwhile is newer', { meetingId: 'old', elapsedMs: 1, processedMs: 1 }, ['import:started']],
    ['an import ended meanwhile is gone', { meetingId: 'old', elapsedMs: 1, processedMs: 1 }, ['import:ended']],
    ['an import finished meanwhile is gone', { meetingId: 'old', elapsedMs: 1, processedMs: 1 }, ['sessionStopped']],
  ])('the running import is not taken when %s', async (_name, running, heard) => {
    let answer!: (v: unknown) => void;
    vi.resetModules();
    const mod = await import('./engineStore');
    const backend = fakeBackend({ engine_get_running_import: () => new Promise((r) => (answer = r)) });
    mod.initEngineStore(backend);
    await settle();
    for (const event of heard)
      if (event === 'sessionStopped') backend.emit('engine:event', { type: 'sessionStopped', meetingId: 'old', isImport: true });
      else backend.emit(event, { meetingId: 'new', totalMs: 5 });
    answer(running);
    await settle();
    const progress = mod.useEngineStore.getState().importProgress;
    expect(progress?.meetingId ?? null).toBe(heard.includes('import:started') ? 'new' : null);
  });

  it('the snapshot seeds the batch when no event came', async () => {
    const { state } = await freshStore({ engine_get_import_batch: { position: 1, total: 4, queued: [] } });
    expect(state().importBatch).toMatchObject({ position: 1, total: 4 });
  });
});

describe('pending transition', () => {
  it('a stop confirmed after 50 ms clears only at 250 ms', async () => {
    const { state, backend } = await freshStore();
    state().stopSession();
    expect(backend.calls.at(-1)?.command).toBe('engine_stop_session');
    expect(state().pendingTransition).toBe('stopping');
    vi.advanceTimersByTime(50);
    backend.emit('engine:event', { type: 'sessionStopped', meetingId: 'm1' });
    vi.advanceTimersByTime(199);
    expect(state().pendingTransition).toBe('stopping');
    vi.advanceTimersByTime(1);
    expect(state().pendingTransition).toBeNull();
  });

  it('a slow confirmation clears at once', async () => {
    const { state, backend } = await freshStore();
    state().startSession('m1');
    expect(backend.calls.at(-1)).toEqual({ command: 'engine_start_session', args: { resumeMeetingId: 'm1' } });
    vi.advanceTimersByTime(400);
    backend.emit('engine:event', { type: 'sessionStarted', meetingId: 'm1', startedAt: 5 });
    expect(state().pendingTransition).toBeNull();
    expect(state()).toMatchObject({ isSessionActive: true, activeMeetingId: 'm1', sessionStartedAt: 5 });
  });

  it('an unconfirmed transition is cleared with a warning after 15 s', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { state } = await freshStore();
    state().startSessionFresh();
    vi.advanceTimersByTime(14_999);
    expect(state().pendingTransition).toBe('starting');
    vi.advanceTimersByTime(1);
    expect(state().pendingTransition).toBeNull();
    expect(warn).toHaveBeenCalledWith(
      '[engineStore] Pending transition "starting" timed out after 15000ms — clearing',
    );
  });

  it('a new transition cancels the earlier settle', async () => {
    const { state, backend } = await freshStore();
    state().stopSession();
    backend.emit('import:ended');
    vi.advanceTimersByTime(100);
    state().startSessionForScheduled('s1');
    vi.advanceTimersByTime(200);
    expect(state().pendingTransition).toBe('starting');
  });
});

describe('pending start', () => {
  it('becomes cancellable after 15 s while the same meeting is pending', async () => {
    const { state, backend } = await freshStore();
    backend.emit('recording:navigate-starting', 'm1');
    expect(state().pendingStart).toEqual({ meetingId: 'm1', cancellable: false });
    vi.advanceTimersByTime(15_000);
    expect(state().pendingStart).toEqual({ meetingId: 'm1', cancellable: true });
  });

  it('clearing it stops the timer; a start confirms it', async () => {
    const { state, backend } = await freshStore();
    backend.emit('recording:navigate-starting', 'm1');
    backend.emit('recording:pending-cleared', { meetingId: 'm1', reaped: false });
    vi.advanceTimersByTime(20_000);
    expect(state().pendingStart).toBeNull();
    backend.emit('recording:navigate-starting', 'm2');
    backend.emit('engine:event', { type: 'sessionStarted', meetingId: 'm2' });
    expect(state().pendingStart).toBeNull();
    expect(state().sessionStartedAt).toBeNull();
  });
});

describe('events', () => {
  it('speaker:assigned is ignored when the line already shows that speaker', async () => {
    const { state, backend } = await freshStore();
    backend.emit('engine:event', { type: 'utterance', id: 'u1', state: 'pending', text: 'hi', startTime: 0 });
    const assign = { segmentId: 'u1', speakerId: 'spk', speakerLabel: 'Sam', assignmentKind: 'auto', confidence: 0.8 };
    backend.emit('speaker:assigned', assign);
    const after = state().segments;
    expect(after[0]).toMatchObject({ speakerId: 'spk', speakerLabel: 'Sam' });
    backend.emit('speaker:assigned', assign);
    expect(state().segments).toBe(after);
    backend.emit('speaker:assigned', { ...assign, confidence: 0.95 });
    expect(state().segments[0]!.confidence).toBe(0.95);
  });

  it('import:started stamps the start and reads fromPhone strictly', async () => {
    vi.setSystemTime(1_700_000_000_000);
    const { state, backend } = await freshStore();
    backend.emit('import:started', { meetingId: 'm', fileName: 'a.m4a', title: 'A', totalMs: 9, sizeBytes: 3, fromPhone: 'true' });
    expect(state().importProgress).toMatchObject({ startedAtMs: 1_700_000_000_000, fromPhone: false, meetingId: 'm' });
    backend.emit('import:error', { message: 'bad file' });
    expect(state().importProgress).toBeNull();
  });

  it('speaker:reassigned reads its from/to fields', async () => {
    const { state, backend } = await freshStore();
    backend.emit('engine:event', { type: 'utterance', id: 'u1', state: 'committed', text: 'hi', startTime: 0, speaker: { speakerId: 'a', speakerLabel: 'A' } });
    backend.emit('speaker:reassigned', { fromSpeakerId: 'a', toSpeakerId: 'b', toSpeakerLabel: 'B' });
    expect(state().segments[0]).toMatchObject({ speakerId: 'b', speakerLabel: 'B' });
  });
});
