// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from '../../stores/testing/fakeBackend';
import { ALL_NEEDED, deriveDownloadView, failedDownloadTitle, packNeeds, readDownloadState, type DownloadState } from './downloads';
import { recordReadiness, gateText, GETTING_READY } from './readiness';
import { FRESH_MEMORY, takeNotices, type NoticeMemory } from './notices';
import { appendLevels, clearLevels, onEngineLevelEvent, readRing } from './levels';
import { barTargets, colourStep, glowAmount, glowPosition, levelHeight, meterWidth, smootherstep } from './meter';

const state = (status: string, models: Record<string, string>, extra: object = {}) =>
  readDownloadState({
    phase: { status, ...extra },
    downloadedBytes: 50,
    totalBytes: 200,
    models: Object.fromEntries(Object.entries(models).map(([k, s]) => [k, { status: s }])),
  });

describe('download view', () => {
  it.each([
    [{ llmModel: 'downloading', llmServer: 'pending', asr: 'complete' }, 'llm', false],
    [{ asr: 'downloading', vad: 'extracting' }, 'transcription', true],
    [{ asr: 'downloading', llmModel: 'pending' }, 'mixed', true],
    [{ asr: 'complete', llmModel: 'failed' }, 'none', false],
  ])('batch of %o is %s', (models, batch, core) => {
    const view = deriveDownloadView(state('downloading', models));
    expect(view.activeBatch).toBe(batch);
    expect(view.coreModelsDownloading).toBe(core);
  });

  it('counts, progress and the failure reason', () => {
    const view = deriveDownloadView(state('failed', { asr: 'downloading', vad: 'extracting', eou: 'extracting', ctcVocab: 'failed' }, { reason: 'HTTP 503' }));
    expect(view).toMatchObject({ downloadingCount: 1, extractingCount: 2, overallProgress: 0.25, isFailed: true, failReason: 'HTTP 503' });
  });

  // A failed phase stays while single packs are fetched again; the failure shows only while a needed pack is failed.
  const speech = { asr: 'complete', vad: 'complete' };
  it.each<[string, Record<string, string>, typeof ALL_NEEDED, boolean, string[], boolean]>([
    ['the local model failed', { ...speech, llmServer: 'failed', llmModel: 'failed' }, ALL_NEEDED, true, ['llmServer', 'llmModel'], false],
    ['its retry runs', { ...speech, llmServer: 'downloading', llmModel: 'extracting' }, ALL_NEEDED, false, [], true],
    ['its retry succeeded', { ...speech, llmServer: 'complete', llmModel: 'complete' }, ALL_NEEDED, false, [], false],
    ['no pack marked', speech, ALL_NEEDED, false, [], false],
    ['the local model failed, nothing uses it', { ...speech, llmServer: 'failed', llmModel: 'failed' }, { localModel: false, voicePack: true }, false, [], false],
    ['the voice pack failed, nothing uses it', { ...speech, pocketTts: 'failed' }, { localModel: true, voicePack: false }, false, [], false],
    [
      'a speech pack still failed while the local model is fetched again',
      { asr: 'failed', vad: 'complete', llmServer: 'downloading', llmModel: 'downloading' },
      { localModel: false, voicePack: false },
      true,
      ['asr'],
      true,
    ],
  ])('a failed phase when %s', (_, models, needs, isFailed, needed, fetching) => {
    const view = deriveDownloadView(state('failed', models, { reason: 'HTTP 404' }), needs);
    expect(view).toMatchObject({ isFailed, neededFailedKinds: needed, fetching, failReason: isFailed ? 'HTTP 404' : null });
    expect(view.failedKinds).toEqual(Object.keys(models).filter((k) => models[k] === 'failed'));
  });

  it('is idle before the first state and has no progress without a total', () => {
    expect(deriveDownloadView(null)).toMatchObject({ phase: 'idle', overallProgress: 0, activeBatch: 'none' });
    const s = readDownloadState({ phase: { status: 'downloading' }, downloadedBytes: 5, totalBytes: 0, models: {} });
    expect(deriveDownloadView(s).overallProgress).toBe(0);
  });
});

describe('the packs the settings need', () => {
  const profiles = [
    { id: 'local', name: 'Built-in', provider: 'local' },
    { id: 'own', name: 'My server', provider: 'openaiCompatible' },
  ];
  const llm = (summaryProfileId: string | null) => ({ llm: { profiles, summaryProfileId } });
  it.each<[string, Record<string, unknown> | null, { localModel: boolean; voicePack: boolean }]>([
    ['everything before the settings are known', null, { localModel: true, voicePack: true }],
    ['the local model as the default summary model', llm('local'), { localModel: true, voicePack: false }],
    ['nothing once the own server is the default', llm('own'), { localModel: false, voicePack: false }],
    ['a profile without a provider as the local kind', { llm: { profiles: [{ id: 'x' }], summaryProfileId: 'x' } }, { localModel: true, voicePack: false }],
    ['the local model for a dictation clean-up that is on', { ...llm('own'), dictationCleanupEnabled: true, dictationCleanupProfileId: 'local' }, { localModel: true, voicePack: false }],
    ['nothing for a clean-up that is off', { ...llm('own'), dictationCleanupEnabled: false, dictationCleanupProfileId: 'local' }, { localModel: false, voicePack: false }],
    [
      'the local model for one application whose clean-up is on, with the global profile',
      { ...llm('own'), dictationCleanupProfileId: 'local', dictationAppOverrides: [{ cleanupEnabled: true, cleanupProfileId: null }] },
      { localModel: true, voicePack: false },
    ],
    [
      'nothing for one application that turns the global clean-up off',
      { ...llm('own'), dictationCleanupEnabled: true, dictationCleanupProfileId: 'own', dictationAppOverrides: [{ cleanupEnabled: false, cleanupProfileId: 'local' }] },
      { localModel: false, voicePack: false },
    ],
    ['the voice pack wanted with the assistant on', { ...llm('own'), agentVoicePackWanted: true, experimental: { assistant: true } }, { localModel: false, voicePack: true }],
    ['no voice pack with the assistant off', { ...llm('own'), agentVoicePackWanted: true, experimental: { assistant: false } }, { localModel: false, voicePack: false }],
  ])('%s', (_, settings, needs) => expect(packNeeds(settings)).toEqual(needs));
});

describe('the download state', () => {
  const pack = (status: string, downloadedBytes = 0, totalBytes = 0, zipBytes = 0) => ({ status, downloadedBytes, totalBytes, zipBytes });
  const models = { pocketTts: pack('downloading', 5, 10, 9), asr: pack('complete', 9, 9) };

  it.each<[string, unknown, DownloadState | null]>([
    [
      'each pack with its byte counts',
      { phase: { status: 'downloading' }, downloadedBytes: 14, totalBytes: 19, models },
      { phase: { status: 'downloading', reason: null }, downloadedBytes: 14, totalBytes: 19, models },
    ],
    [
      'missing or unreadable fields as their defaults, dropping entries that are not objects',
      { phase: {}, totalBytes: '10', models: { asr: { downloadedBytes: 'x', totalBytes: Number.NaN }, vad: 'complete', eou: null } },
      { phase: { status: 'idle', reason: null }, downloadedBytes: 0, totalBytes: 0, models: { asr: pack('') } },
    ],
    ['no models map as no packs', { phase: { status: 'complete' } }, { phase: { status: 'complete', reason: null }, downloadedBytes: 0, totalBytes: 0, models: {} }],
    ['a payload without a phase as unreadable', { models }, null],
    ['null as unreadable', null, null],
  ])('reads %s', (_, payload, state) => expect(readDownloadState(payload)).toEqual(state));

  async function follow() {
    vi.resetModules();
    const downloads = await import('./downloads');
    let answer!: (state: unknown) => void;
    const backend = fakeBackend({ download_get_state: new Promise((resolve) => (answer = resolve)) });
    downloads.initDownloadState(backend);
    await settle();
    const answered = async (state: unknown) => {
      answer(state);
      await settle();
    };
    return { backend, answered, asr: () => downloads.useDownloadStore.getState().state?.models.asr?.status };
  }
  const payload = (status: string) => ({ phase: { status: 'downloading' }, models: { asr: { status } } });

  it('is unknown until the first answer, then follows each readable event', async () => {
    const { backend, answered, asr } = await follow();
    expect(asr()).toBeUndefined();
    await answered(payload('pending'));
    expect(asr()).toBe('pending');
    backend.emit('download:progress', payload('downloading'));
    backend.emit('download:progress', { models: {} });
    expect(asr()).toBe('downloading');
  });

  it('keeps an event that came before a late first answer', async () => {
    const { backend, answered, asr } = await follow();
    backend.emit('download:progress', payload('complete'));
    await answered(payload('downloading'));
    expect(asr()).toBe('complete');
  });
});

describe('record readiness', () => {
  const base = {
    modelsReady: true,
    pendingTransition: null,
    phase: 'complete',
    coreModelsDownloading: false,
    failedKinds: [],
    tier: 'v2',
  } as const;
  it.each([
    [{ pendingTransition: 'stopping' as const }, false, null, true],
    [{ pendingTransition: 'starting' as const, phase: 'failed' }, false, null, true],
    [{ phase: 'downloading', coreModelsDownloading: true }, false, 'Downloading models…', true],
    [{ phase: 'downloading', coreModelsDownloading: false }, true, null, false],
    [{ phase: 'awaitingOnboarding' }, false, 'Finish onboarding to start recording', false],
    [{ phase: 'failed', failedKinds: ['asr'], modelsReady: false }, false, 'Model download failed. Check settings', false],
    [{ modelsReady: false }, false, 'Loading models…', true],
    [{}, true, null, false],
  ])('%o', (change, canRecord, reason, isLoading) => {
    expect(recordReadiness({ ...base, ...change })).toEqual({ canRecord, reason, isLoading });
  });

  // A failed phase, by which packs the state marks failed: only a speech pack
  // the tier records with keeps recording off.
  const installed = { asr: 'complete', preview: 'complete', vad: 'complete', diarizer: 'complete', ctcVocab: 'complete' };
  it.each<[string, Record<string, string>, string | null, boolean, string]>([
    ['the local model', { ...installed, llmServer: 'failed', llmModel: 'failed' }, 'v2', true, 'Local model download failed'],
    ['the voice pack', { ...installed, pocketTts: 'failed' }, 'v2', true, 'Voice pack download failed'],
    ['the local model and the voice', { ...installed, llmModel: 'failed', pocketTts: 'failed' }, 'v2', true, 'Local model and voice pack download failed'],
    ['another tier\'s recogniser', { ...installed, asrMultilingual: 'failed', llmModel: 'failed' }, 'v2', true, 'Transcription model and local model download failed'],
    ['the tier\'s recogniser', { ...installed, asr: 'failed' }, 'v2', false, 'Transcription model download failed'],
    ['the fast tier\'s preview', { ...installed, eou: 'failed', llmModel: 'failed' }, 'fast', false, 'Transcription model and local model download failed'],
    ['a pack every tier needs', { ...installed, vad: 'failed', ctcVocab: 'failed' }, 'v3', false, 'Transcription models download failed'],
    ['any speech pack before the tier is known', { ...installed, asrMultilingual: 'failed' }, null, false, 'Transcription model download failed'],
    ['nothing now: a new attempt runs', { ...installed, llmServer: 'downloading', llmModel: 'downloading' }, 'v2', true, 'Model download failed'],
  ])('a failed download of %s', (_, models, tier, canRecord, title) => {
    const view = deriveDownloadView(state('failed', models, { reason: 'HTTP 404' }));
    const gate = recordReadiness({ ...base, phase: view.phase, failedKinds: view.failedKinds, tier });
    expect(gate).toEqual(
      canRecord
        ? { canRecord: true, reason: null, isLoading: false }
        : { canRecord: false, reason: 'Model download failed. Check settings', isLoading: false },
    );
    expect(failedDownloadTitle(view.failedKinds)).toBe(title);
  });

  it('an optional pack that failed still waits for the engine', () => {
    const gate = recordReadiness({ ...base, phase: 'failed', failedKinds: ['llmModel'], modelsReady: false });
    expect(gate).toEqual({ canRecord: false, reason: 'Loading models…', isLoading: true });
  });

  it('says the product is getting ready when there is no reason', () => {
    expect(gateText({ canRecord: false, reason: null, isLoading: true })).toBe(GETTING_READY);
    expect(gateText({ canRecord: true, reason: null, isLoading: false })).toBeNull();
  });

  it('a local language model download alone does not block recording', () => {
    const view = deriveDownloadView(state('downloading', { llmModel: 'downloading', llmServer: 'pending' }));
    expect(recordReadiness({ ...base, phase: view.phase, coreModelsDownloading: view.coreModelsDownloading }).canRecord).toBe(true);
  });
});

describe('health notices', () => {
  const w = (kind: string, extra: object = {}) => ({ kind, message: `${kind} happened`, ...extra });
  const run = (lists: unknown[][]) => {
    let memory: NoticeMemory = FRESH_MEMORY;
    const seen: string[] = [];
    for (const list of lists) {
      const out = takeNotices(list, memory);
      memory = out.memory;
      seen.push(...out.notices.map((n) => `${n.severity}:${n.title}`));
    }
    return seen;
  };

  it('a repeating degradation shows once; alternating kinds show each time', () => {
    const a = w('asrDegraded');
    const n = w('noSegments');
    expect(run([[a], [a, a]])).toEqual(['error:Transcription degraded']);
    expect(run([[a, n, a]])).toHaveLength(3);
  });

  it('handles only the warnings added since the last run, and starts over after a clear', () => {
    const m = w('micLost');
    expect(run([[m], [m, w('modelsReloaded')]])).toEqual(['error:Microphone lost', 'info:Models reloaded']);
    expect(run([[w('asrDegraded')], [], [w('asrDegraded')]])).toHaveLength(2);
  });

  it.each([
    [0, 'info'],
    [2, 'error'],
  ])('a device recovery after %i failures is %s', (consecutiveFailures, severity) => {
    const { notices } = takeNotices([w('deviceRecovered', { consecutiveFailures })], FRESH_MEMORY);
    expect(notices[0]).toMatchObject({ severity, title: 'Audio device changed', message: 'deviceRecovered happened' });
  });

  it('kinds outside the table raise nothing; a fallback keeps its selections', () => {
    expect(takeNotices([w('capture')], FRESH_MEMORY).notices).toEqual([]);
    const sel = [{ role: 'mic', id: 'x' }];
    expect(takeNotices([w('audioSourceFallback', { selections: sel })], FRESH_MEMORY).notices[0]?.selections).toEqual(sel);
  });
});

describe('level meter', () => {
  beforeEach(() => {
    clearLevels();
    onEngineLevelEvent({ type: 'sessionStarted' });
  });

  it.each([
    [0.5, 20],
    [0.9, 20],
    [0.125, 10],
    [0, 0],
  ])('level %f is %f px high', (level, px) => {
    expect(levelHeight(level)).toBeCloseTo(px);
  });

  it('the newest sample is the rightmost bar; bars older than the samples are idle', () => {
    appendLevels(0.125, 0);
    appendLevels(0.25, 0.25);
    const t = barTargets(16, readRing());
    expect(t[15]).toBeCloseTo(20);
    expect(t[14]).toBeCloseTo(10);
    expect(t.slice(0, 14).every((x) => x === null)).toBe(true);
    expect(meterWidth(16)).toBe(47);
  });

  it('a muted source counts 0 and a quiet bar is idle', () => {
    appendLevels(0.4, 0.005);
    onEngineLevelEvent({ type: 'muteChanged', source: 'microphone', isMuted: true });
    expect(barTargets(4, readRing())[3]).toBeNull();
    onEngineLevelEvent({ type: 'audioLevels', micRms: 0.4, systemRms: 0.125 });
    expect(barTargets(4, readRing())[3]).toBeCloseTo(10);
  });

  it('keeps only the newest 32 samples and a new session clears them', () => {
    for (let i = 0; i < 40; i++) appendLevels(0.5, 0);
    expect(barTargets(40, readRing()).filter((x) => x !== null)).toHaveLength(32);
    onEngineLevelEvent({ type: 'sessionStarted' });
    expect(barTargets(16, readRing()).every((x) => x === null)).toBe(true);
  });

  it('the glow sweeps there and back every 6 s and reaches 3 bars', () => {
    expect(glowPosition(0, 16)).toBe(0);
    expect(glowPosition(3000, 16)).toBeCloseTo(15);
    expect(glowPosition(6000, 16)).toBe(0);
    expect(glowPosition(1500, 16)).toBeCloseTo(7.5);
    expect(smootherstep(0.25)).toBeCloseTo(0.103516, 5);
    expect(glowAmount(5, 5)).toBe(1);
    expect(glowAmount(8, 5)).toBe(0);
    expect(glowAmount(6.5, 5)).toBeCloseTo(0.5);
  });

  it('colours active bars by height in 101 steps', () => {
    expect(colourStep(2)).toBe(10);
    expect(colourStep(20)).toBe(100);
  });
});
