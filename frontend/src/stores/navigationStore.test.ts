// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from './testing/fakeBackend';

async function fresh(answers: Record<string, unknown> = {}, options: Record<string, unknown> = {}) {
  vi.resetModules();
  const engine = await import('./engineStore');
  const navigation = await import('./navigationStore');
  const backend = fakeBackend({ get_pending_recording_meeting: null, ...answers });
  const prefetched: string[] = [];
  const target = new EventTarget();
  navigation.initNavigationStore(backend, { prefetchMeeting: (id) => prefetched.push(id), target, ...options });
  await settle();
  return { engine, navigation, backend, prefetched, target, nav: () => navigation.useNavigationStore.getState() };
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('navigation listeners', () => {
  it('refuses a second start', async () => {
    const { navigation, backend } = await fresh();
    expect(() => navigation.initNavigationStore(backend)).toThrow(/^initNavigationStore\(\) was called twice/);
  });

  it('reports the viewed meeting at start and on every change', async () => {
    const { backend, nav } = await fresh();
    nav().selectMeeting('m1');
    nav().navigateLive('m1');
    nav().navigateSettings();
    const reports = backend.calls.filter((c) => c.command === 'app_set_viewed_meeting').map((c) => c.args);
    expect(reports).toEqual([{ meetingId: null }, { meetingId: 'm1' }, { meetingId: null }]);
  });

  it('other windows may keep their view to themselves', async () => {
    const { backend, nav } = await fresh({}, { reportViewedMeeting: false });
    nav().selectMeeting('m1');
    expect(backend.calls.some((c) => c.command === 'app_set_viewed_meeting')).toBe(false);
  });

  it.each([
    ['Feedback', { kind: 'feedback', page: 'landing' }],
    ['LLMs', { kind: 'settings', tab: 'LLMs' }],
    ['Recording behaviour', { kind: 'settings', tab: 'Recording behaviour' }],
    ['Nonsense', { kind: 'settings' }],
    [null, { kind: 'settings' }],
  ])('settings:navigate %j opens %j', async (payload, view) => {
    const { backend, nav } = await fresh();
    backend.emit('settings:navigate', payload);
    expect(nav().view).toEqual(view);
  });

  it('the page event opens the feedback landing page', async () => {
    const { target, nav } = await fresh();
    target.dispatchEvent(new CustomEvent('vorma:navigate', { detail: { kind: 'feedback' } }));
    expect(nav().view).toEqual({ kind: 'feedback', page: 'landing' });
  });

  it('follows the recording navigation events', async () => {
    const { backend, nav, prefetched } = await fresh();
    backend.emit('recording:navigate-starting', 'm1');
    expect(nav().view).toEqual({ kind: 'live', meetingId: 'm1' });
    backend.emit('recording:pending-cleared', { meetingId: 'other', reaped: false });
    expect(nav().view.kind).toBe('live');
    backend.emit('recording:pending-cleared', { meetingId: 'm1', reaped: false });
    expect(nav().view).toEqual({ kind: 'home' });
    backend.emit('meeting:navigate', 'm2');
    expect(nav().view).toEqual({ kind: 'meeting', meetingId: 'm2' });
    backend.emit('recording:pending-cleared', { meetingId: 'm2', reaped: true });
    expect(nav().view).toEqual({ kind: 'home' });
    backend.emit('import:reveal');
    expect(nav().view).toEqual({ kind: 'imports' });
    expect(prefetched).toEqual(['m1', 'm2']);
  });

  it('a pending recording at start shows its live view', async () => {
    const { nav, prefetched } = await fresh({ get_pending_recording_meeting: 'm9' });
    expect(nav().view).toEqual({ kind: 'live', meetingId: 'm9' });
    expect(prefetched).toEqual(['m9']);
  });

  it('follows the engine sessions', async () => {
    const { engine, nav } = await fresh();
    const dispatch = engine.useEngineStore.getState().dispatch;
    dispatch({ type: 'sessionStarted', meetingId: 'm1', startedAt: 1, isResume: false });
    expect(nav().view).toEqual({ kind: 'live', meetingId: 'm1' });
    dispatch({ type: 'sessionStopped', meetingId: 'm1' });
    expect(nav().view.kind).toBe('live'); // switched in a microtask
    await settle();
    expect(nav().view).toEqual({ kind: 'meeting', meetingId: 'm1' });

    dispatch({ type: 'sessionStarted', meetingId: 'm2', startedAt: 1, isResume: false });
    dispatch({ type: 'sessionStopped', meetingId: 'm2', discarded: true });
    await settle();
    expect(nav().view).toEqual({ kind: 'home' });

    nav().navigateInsights();
    dispatch({ type: 'importStarted', progress: { meetingId: 'm3', totalMs: 1, fileName: 'f', title: 't', sizeBytes: 1, startedAtMs: 0, fromPhone: false, processedBeforeMs: 0 } });
    dispatch({ type: 'sessionStarted', meetingId: 'm3', startedAt: 1, isResume: false });
    dispatch({ type: 'sessionStopped', meetingId: 'm3', isImport: true });
    await settle();
    expect(nav().view).toEqual({ kind: 'insights' });
  });

  it('a vanished meeting is left', async () => {
    const { backend, nav } = await fresh();
    nav().navigateImports();
    nav().selectMeeting('m1');
    backend.emit('meeting:gone', 'm1');
    expect(nav().view).toEqual({ kind: 'imports' });
    expect(nav().history.map((v) => v.kind)).toEqual(['home', 'imports']);
  });
});
