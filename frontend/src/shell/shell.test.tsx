import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { deriveDownloadView, readDownloadState } from '../components/health/downloads';
import { recordReadiness } from '../components/health/readiness';
import { useDownloadStore } from '../components/health/downloads';
import { initialEngineState } from '../stores/engineReducer';
import { useEngineStore } from '../stores/engineStore';
import { initialNavigation, useNavigationStore } from '../stores/navigationStore';
import { useSettingsStore } from '../stores/settingsStore';
import { pipelineStatus, statusChip, explainFailure, type PipelineStatus } from './status';
import { isResumable, recordChoices, showsCapsule } from './recordOffer';
import { RecordControls, type RecordServices } from './RecordControls';
import { WindowControls, type WindowControlOps } from './WindowControls';
import { Sidebar } from './Sidebar';
import { isExpanded, mainPaddingRem } from './sidebarModel';

const ready = { canRecord: true, reason: null, isLoading: false };
const view = (status: string, extra: object = {}, models: Record<string, string> = {}, bytes = [0, 0]) =>
  deriveDownloadView(
    readDownloadState({
      phase: { status, ...extra },
      downloadedBytes: bytes[0],
      totalBytes: bytes[1],
      models: Object.fromEntries(Object.entries(models).map(([k, s]) => [k, { status: s }])),
    }),
  );
const pipeline = (download = view('complete'), more: Partial<Parameters<typeof pipelineStatus>[0]> = {}) =>
  pipelineStatus({ download, engineError: null, engineErrorKind: null, modelPhases: [], modelsReady: true, ...more });
const chip = (p: PipelineStatus, more: Partial<Parameters<typeof statusChip>[0]> = {}) =>
  statusChip({ pipeline: p, update: null, engineErrorKind: null, failReason: null, gate: ready, modelsReady: true, ...more });

describe('pipeline status and status chip', () => {
  it.each([
    ['error sending request for url', 'Check your internet connection.'],
    ['DNS lookup failed', 'Check your internet connection.'],
    ['download cancelled', 'The download was cancelled.'],
    ['HTTP status 503 Service Unavailable', 'The server returned an error.'],
    ['http error 3000', 'See logs for details.'],
    ['checksum mismatch', 'See logs for details.'],
  ])('explains %s', (reason, text) => {
    expect(explainFailure(reason)).toBe(text);
  });

  it('a failed download naming HTTP 503 reads as a server error with "Retry"', () => {
    const d = view('failed', { reason: 'HTTP 503' }, { asr: 'failed' });
    const c = chip(pipeline(d), { failReason: d.failReason });
    expect(c).toEqual({
      tone: 'error',
      label: 'Transcription model download failed. The server returned an error.',
      tooltip: 'HTTP 503',
      action: { label: 'Retry', kind: 'retry' },
    });
  });

  it('a failed download names the packs that failed', () => {
    const d = view('failed', { reason: 'HTTP 404 Not Found' }, { asr: 'complete', llmServer: 'failed', llmModel: 'failed' });
    expect(chip(pipeline(d))).toMatchObject({ label: 'Local model download failed. The server returned an error.' });
  });

  it('a retry of single packs under a failed phase shows its progress, and the failure only once it fails', () => {
    const mib = 1024 * 1024;
    const retrying = view('failed', { reason: 'HTTP 404' }, { asr: 'complete', llmServer: 'downloading', llmModel: 'downloading' }, [30 * mib, 120 * mib]);
    expect(chip(pipeline(retrying), { failReason: retrying.failReason })).toEqual({
      tone: 'busy',
      label: 'Downloading LLM: 30 / 120 MB (25%)',
      tooltip: null,
      action: null,
    });
    const done = view('failed', { reason: 'HTTP 404' }, { asr: 'complete', llmServer: 'complete', llmModel: 'complete' });
    expect(chip(pipeline(done), { failReason: done.failReason })).toBeNull();
    const again = view('failed', { reason: 'HTTP 404' }, { asr: 'complete', llmServer: 'failed', llmModel: 'failed' });
    expect(chip(pipeline(again), { failReason: again.failReason })).toMatchObject({
      label: 'Local model download failed. The server returned an error.',
      tooltip: 'HTTP 404',
    });
  });

  it('a first start offline says the download server cannot be reached while it tries again, then the failure with "Retry"', () => {
    const packs = (unreachable: boolean) =>
      readDownloadState({
        phase: { status: 'downloading' },
        downloadedBytes: 0,
        totalBytes: 0,
        models: {
          asr: { status: 'downloading', ...(unreachable ? { unreachable: true } : {}) },
          vad: { status: 'downloading' },
        },
      });
    const waiting = deriveDownloadView(packs(true));
    const gate = recordReadiness({
      modelsReady: false,
      pendingTransition: null,
      phase: waiting.phase,
      coreModelsDownloading: waiting.coreModelsDownloading,
      serverUnreachable: waiting.serverUnreachable,
      failedKinds: waiting.failedKinds,
      tier: 'v2',
    });
    expect(gate.reason).toBe("The download server can't be reached. Trying again…");
    expect(chip(pipeline(waiting, { modelsReady: false }), { gate, modelsReady: false })).toEqual({
      tone: 'busy',
      label: "The download server can't be reached. Trying again…",
      tooltip: null,
      action: null,
    });
    // The server answers: the download as before.
    expect(chip(pipeline(deriveDownloadView(packs(false)), { modelsReady: false }))).toMatchObject({
      label: 'Downloading transcription models…',
    });
    const failed = view('failed', { reason: 'failed to download … after 7 attempts: HTTP request failed: Could not connect to server' }, { asr: 'failed', vad: 'failed' });
    expect(chip(pipeline(failed, { modelsReady: false }), { failReason: failed.failReason })).toMatchObject({
      tone: 'error',
      label: 'Transcription models download failed. Check your internet connection.',
      action: { label: 'Retry', kind: 'retry' },
    });
  });

  it('a failed pack that no setting needs any more raises nothing', () => {
    const failed = readDownloadState({
      phase: { status: 'failed', reason: 'HTTP 404' },
      models: { asr: { status: 'complete' }, llmServer: { status: 'failed' }, llmModel: { status: 'failed' } },
    });
    const d = deriveDownloadView(failed, { localModel: false, voicePack: false });
    expect(chip(pipeline(d), { failReason: d.failReason })).toBeNull();
  });

  it('an audio-device failure is a warn chip without "Retry"', () => {
    const p = pipeline(view('complete'), { engineError: 'boom', engineErrorKind: 'capture' });
    expect(chip(p, { engineErrorKind: 'capture' })).toMatchObject({
      tone: 'warn',
      label: 'Audio device unavailable. Open Settings > General.',
      action: null,
    });
  });

  it('labels downloads by batch with MiB and percent, or extraction', () => {
    const mib = 1024 * 1024;
    expect(pipeline(view('downloading', {}, { asr: 'downloading' }, [50 * mib, 200 * mib]), { modelsReady: false })).toMatchObject({
      stage: 'downloading',
      label: 'Downloading transcription models: 50 / 200 MB (25%)',
    });
    expect(pipeline(view('downloading', {}, { llmModel: 'extracting' }, [1, 2]))).toMatchObject({
      stage: 'ready',
      label: 'Extracting LLM…',
      progress: 1,
    });
    expect(pipeline(view('downloading', {}, {}, [0, 0]), { modelsReady: false }).label).toBe('Downloading models…');
  });

  it('a staged update hides every pipeline label except downloads and compilation', () => {
    const update = { version: '1.19.0', downloaded: true };
    const failed = pipeline(view('failed', { reason: 'x' }));
    expect(chip(failed, { update })).toMatchObject({ label: 'v1.19.0 available', action: { label: 'Update and restart' } });
    expect(chip(pipeline(view('complete'), { modelPhases: ['compiling'] }), { update })?.label).toBe('Compiling models…');
    expect(chip(pipeline(), { update: { version: '2', downloaded: false } })?.action?.label).toBe('Download and restart');
  });

  it('a gate reason shows busy when it ends with "…", else warn; nothing when ready', () => {
    const p = pipeline(view('complete'), { modelsReady: false });
    expect(chip(p, { gate: { canRecord: false, reason: 'Loading models…', isLoading: true } })).toMatchObject({ tone: 'busy', label: 'Loading models…' });
    expect(chip(p, { gate: { canRecord: false, reason: 'Finish onboarding to start recording', isLoading: false } })?.tone).toBe('warn');
    expect(chip(pipeline())).toBeNull();
  });
});

describe('record offer rules', () => {
  it.each([
    [{ state: 'ended', endedAt: 5 }, false, true],
    [{ state: 'ended', endedAt: 5 }, true, false],
    [{ state: 'ended', endedAt: null }, false, false],
    [{ state: 'ended', endedAt: 5, source: 'imported' }, false, false],
    [{ state: 'ended', endedAt: 5, contentKind: 'import' }, false, false],
    [{ state: 'recording', endedAt: 5 }, false, false],
  ])('resumable %o processing %s', (meeting, processing, result) => {
    expect(isResumable(meeting, processing)).toBe(result);
  });

  it('builds the choices in groups', () => {
    const viewed = { id: 'a', title: 'Standup', meetingUrl: 'https://x', state: 'scheduled', startedAt: 0 };
    const choices = recordChoices({ viewed, candidates: [{ id: 'b', title: null }], resumable: true }, 100);
    expect(choices.map((c) => [c.id, c.label, c.group])).toEqual([
      ['viewed', 'Record Standup', 0],
      ['join', 'Join and record', 0],
      ['scheduled-b', 'Record scheduled meeting', 1],
      ['resume', 'Resume this recording', 2],
    ]);
    expect(recordChoices({ viewed, candidates: [], resumable: false }, 3600).map((c) => c.id)).toEqual(['viewed']);
  });

  it.each([
    [{ importRunning: false, isSessionActive: true, pendingTransition: null }, true],
    [{ importRunning: false, isSessionActive: true, pendingTransition: 'starting' }, false],
    [{ importRunning: false, isSessionActive: true, pendingTransition: 'stopping' }, true],
    [{ importRunning: false, isSessionActive: false, pendingTransition: 'stopping' }, true],
    [{ importRunning: true, isSessionActive: true, pendingTransition: null }, false],
  ])('capsule for %o', (facts, shown) => {
    expect(showsCapsule(facts)).toBe(shown);
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('record flow', () => {
  let startSession: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    startSession = vi.fn();
    useEngineStore.setState({ ...initialEngineState, modelsReady: true, startSession });
    useNavigationStore.setState(initialNavigation());
    useDownloadStore.setState({ state: null });
  });
  afterEach(cleanup);

  const services = (preflight: () => Promise<unknown>): RecordServices => ({
    preflight: vi.fn(preflight),
    fetchMeeting: vi.fn(async () => null),
    isProcessing: vi.fn(async () => false),
    onRecordChoose: () => () => {},
    joinAndRecord: vi.fn(async () => null),
    pickAndImport: vi.fn(),
    cancelPending: vi.fn(),
  });

  it('two quick clicks send one preflight; an empty offer starts at once without a popover', async () => {
    const d = deferred<unknown>();
    const s = services(() => d.promise);
    render(<RecordControls services={s} />);
    fireEvent.click(screen.getByTestId('record-button'));
    fireEvent.click(screen.getByTestId('record-button'));
    expect(s.preflight).toHaveBeenCalledTimes(1);
    await act(async () => d.resolve({ viewed: null, candidates: [] }));
    expect(startSession).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('record-offer')).toBeNull();
  });

  it('a failed preflight counts as an empty offer', async () => {
    const s = services(async () => {
      throw new Error('down');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<RecordControls services={s} />);
    await act(async () => fireEvent.click(screen.getByTestId('record-button')));
    expect(startSession).toHaveBeenCalledTimes(1);
  });

  it('an offer returning after the user switched meetings opens nothing', async () => {
    const d = deferred<unknown>();
    const s = services(() => d.promise);
    render(<RecordControls services={s} />);
    fireEvent.click(screen.getByTestId('record-button'));
    act(() => useNavigationStore.getState().selectMeeting('other'));
    await act(async () => d.resolve({ viewed: { id: 'x', title: 'Standup' }, candidates: [] }));
    expect(screen.queryByTestId('record-offer')).toBeNull();
    expect(startSession).not.toHaveBeenCalled();
  });

  it('an offer with a candidate opens the popover; "Start new recording" starts fresh', async () => {
    const startSessionFresh = vi.fn();
    useEngineStore.setState({ startSessionFresh });
    const s = services(async () => ({ viewed: null, candidates: [{ id: 'c1', title: 'Review' }] }));
    render(<RecordControls services={s} />);
    await act(async () => fireEvent.click(screen.getByTestId('record-button')));
    expect(screen.getByText('Record Review')).toBeTruthy();
    fireEvent.click(screen.getByText('Start new recording'));
    expect(startSessionFresh).toHaveBeenCalled();
    expect(screen.queryByTestId('record-offer')).toBeNull();
  });

  it('offers to resume the meeting in view as it stands at the press, not as it stood when opened', async () => {
    let state = 'recording';
    const s = services(async () => ({ viewed: null, candidates: [] }));
    s.fetchMeeting = vi.fn(async () => ({ id: 'm1', state, endedAt: state === 'ended' ? 20 : null, source: 'recording' }));
    act(() => useNavigationStore.getState().selectMeeting('m1'));
    render(<RecordControls services={s} />);
    state = 'ended';
    await act(async () => fireEvent.click(screen.getByTestId('record-button')));
    expect(screen.getByText('Resume this recording')).toBeTruthy();
    expect(startSession).not.toHaveBeenCalled();
  });

  it('disables recording while stopping, without a reason text', () => {
    useEngineStore.setState({ pendingTransition: 'stopping' });
    render(<RecordControls services={services(async () => null)} />);
    const button = screen.getByTestId('record-button') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('vorma is getting ready…');
  });
});

describe('window controls', () => {
  afterEach(cleanup);
  it('an event before the first answer wins over it', async () => {
    let emit: (v: boolean) => void = () => {};
    const answer = deferred<boolean>();
    const controls: WindowControlOps = {
      minimize: vi.fn(async () => null),
      toggleMaximize: vi.fn(async () => null),
      close: vi.fn(async () => null),
      isMaximized: () => answer.promise,
      onMaximizedChanged: (cb) => {
        emit = cb;
        return () => {};
      },
    };
    render(<WindowControls controls={controls} />);
    act(() => emit(true));
    await act(async () => answer.resolve(false));
    expect(screen.getByLabelText('Restore')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Restore'));
    expect(controls.toggleMaximize).toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText('Close'));
    expect(controls.close).toHaveBeenCalled();
  });
});

describe('sidebar', () => {
  afterEach(cleanup);
  beforeEach(() => {
    useNavigationStore.setState(initialNavigation());
    useEngineStore.setState({ ...initialEngineState });
  });

  it('layout numbers', () => {
    expect(mainPaddingRem(true, 'open')).toBe(0);
    expect(mainPaddingRem(false, 'open')).toBe(13.75);
    expect(mainPaddingRem(false, 'hover')).toBe(3.5);
    expect(isExpanded('hover', true, true)).toBe(false);
    expect(isExpanded('closed', true, false)).toBe(false);
  });

  it('in hover mode a click on Settings collapses it at once though the pointer stays', () => {
    useSettingsStore.setState({ settings: { sidebarMode: 'hover' } });
    render(<Sidebar environment="dev" animate={false} onSearch={() => {}} onPrefetchDictations={() => {}} />);
    const nav = screen.getByTestId('sidebar');
    fireEvent.pointerEnter(nav);
    expect(nav.dataset.expanded).toBe('true');
    fireEvent.click(screen.getByTestId('rail-item-settings'), { detail: 1 });
    expect(nav.dataset.expanded).toBe('false');
    expect(useNavigationStore.getState().view.kind).toBe('settings');
    expect(screen.queryByTestId('rail-item-live')).toBeNull();
  });

  it("names the search's shortcut in this desktop's keys", () => {
    useSettingsStore.setState({ settings: { sidebarMode: 'open' } });
    render(<Sidebar environment="production" animate={false} onSearch={() => {}} onPrefetchDictations={() => {}} />);
    const search = screen.getByTestId('rail-item-search').textContent ?? '';
    expect(search).toContain('Ctrl+K');
    expect(screen.getByTestId('sidebar').textContent).not.toMatch(/[⌘⌥⇧⌃]/);
  });

  it('shows the live item only while a recording with a meeting runs', () => {
    useSettingsStore.setState({ settings: { sidebarMode: 'open' } });
    useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'm1', sessionStartedAt: Date.now() / 1000 - 75 });
    render(<Sidebar environment="production" animate={false} onSearch={() => {}} onPrefetchDictations={() => {}} />);
    expect(screen.getByTestId('rail-item-live').textContent).toContain('01:15');
  });
});
