// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../stores/testing/fakeBackend';
import { actionPlanOf, combinePacks, disabledForAddingOf, disabledForChoosingOf, readDeviceFacts, statusTextOf, type AvailabilityFacts } from './availabilityRules';
import { checkCliTool, ensureCliStatus, FAILED_CLI_STATUS, readCliStatus, recheckCheckedTools, resetCliStatus, useCliStatusStore, type CliStatus } from './cliStatus';
import { codexModels, CODEX_MODELS, modelPlaceholder } from './models';
import { ADDABLE_PROVIDERS, PROVIDERS, providerInfo, providerLabel, runsOnLine } from './providers';

describe('provider catalogue', () => {
  it('lists the providers in the add sheet order; OpenRouter is known but not addable', () => {
    expect(PROVIDERS.map((p) => p.provider)).toEqual(['local', 'ollama', 'openAi', 'anthropic', 'custom', 'claudeCli', 'codex', 'openRouter']);
    expect(ADDABLE_PROVIDERS.map((p) => p.provider)).not.toContain('openRouter');
    expect(providerInfo('openRouter')).toMatchObject({ label: 'OpenRouter', kind: 'external', addable: false });
    expect(providerInfo('custom')).toMatchObject({ kind: 'none', group: 'External APIs' });
  });

  it.each([
    ['local', 'Built-in (Qwen3.5-4B)', 'Runs on this computer.'],
    ['claudeCli', 'Claude Code', "Runs on Anthropic's servers, through Claude Code."],
    ['codex', 'Codex', "Runs on OpenAI's servers, through Codex."],
    ['custom', 'Custom', 'Runs at the address you set.'],
    ['mystery', 'mystery', null],
    ['toString', 'toString', null],
  ])('%s is labelled %s and %s', (provider, label, runsOn) => {
    expect(providerLabel(provider)).toBe(label);
    expect(runsOnLine(provider)).toBe(runsOn);
  });

  it('keeps a retired Codex model only for the profile that uses it', () => {
    expect(codexModels('gpt-5.4').map((m) => m.id)).toEqual([...CODEX_MODELS.map((m) => m.id), 'gpt-5.5', 'gpt-5.4', 'gpt-5.4-mini']);
    expect(codexModels('gpt-6-sol')).toBe(CODEX_MODELS);
    expect(codexModels(null)).toBe(CODEX_MODELS);
    expect([modelPlaceholder('openRouter'), modelPlaceholder('local')]).toEqual(['e.g. anthropic/claude-sonnet-4.6', null]);
  });
});

const ready: CliStatus = { available: true, version: '1.0', signIn: { state: 'ready', label: null, action: null, command: '' } };
const signedOut: CliStatus = {
  available: true,
  version: '1.0',
  signIn: { state: 'signedOut', label: 'Sign in to Claude Code', action: 'Sign in', command: 'claude login' },
};
const timedOut: CliStatus = { ...signedOut, signIn: { state: 'timedOut', label: 'The check timed out', action: 'Check again', command: '' } };

const device = { loading: false, localAvailable: true, reason: null, note: 'Runs well here.', speed: 'About 20 words a second.' };
const facts = (over: Partial<AvailabilityFacts> = {}): AvailabilityFacts => ({
  device,
  downloadKnown: true,
  localPacks: 'complete',
  ollamaRunning: true,
  cli: {},
  ...over,
});

describe('availability rules', () => {
  it.each([
    ['failed', 'complete', 'failed'],
    ['downloading', 'extracting', 'downloading'],
    ['complete', 'extracting', 'extracting'],
    ['pending', 'complete', 'pending'],
    ['complete', 'complete', 'complete'],
    ['complete', undefined, 'skipped'],
    ['skipped', 'complete', 'skipped'],
    [undefined, undefined, null],
  ])('packs %s and %s combine to %s', (a, b, combined) => expect(combinePacks(a, b)).toBe(combined));

  it.each<[string, string, Partial<AvailabilityFacts>, string | null]>([
    ['local', 'capabilities loading', { device: { ...device, loading: true } }, 'Checking this device…'],
    ['local', 'device cannot run it', { device: { ...device, localAvailable: false, reason: 'Needs 8 GB of memory.' } }, 'Needs 8 GB of memory.'],
    ['local', 'device cannot run it, no reason', { device: readDeviceFacts(undefined, false) }, 'Not available on this device'],
    ['local', 'packs complete', {}, 'Runs well here. About 20 words a second.'],
    ['local', 'packs complete, no note', { device: { ...device, note: null } }, 'About 20 words a second.'],
    ['local', 'downloading', { localPacks: 'downloading' }, 'Downloading the local model…'],
    ['local', 'extracting', { localPacks: 'extracting' }, 'Preparing the local model…'],
    ['local', 'failed', { localPacks: 'failed' }, 'The local model download failed.'],
    ['local', 'pending', { localPacks: 'pending' }, 'Download the local model before selecting it. About 20 words a second.'],
    ['local', 'not downloaded', { localPacks: null }, 'Download the local model before selecting it. About 20 words a second.'],
    ['local', 'download state unknown', { downloadKnown: false, localPacks: null }, 'Checking the local model…'],
    ['ollama', 'not running', { ollamaRunning: false }, 'Not detected. Make sure Ollama is running'],
    ['ollama', 'still checking', { ollamaRunning: null }, null],
    ['claudeCli', 'ready', { cli: { claude: ready } }, null],
    ['claudeCli', 'signed out', { cli: { claude: signedOut } }, 'Sign in to Claude Code'],
    ['codex', 'failed check', { cli: { codex: FAILED_CLI_STATUS } }, 'Not detected'],
    ['codex', 'not yet checked', {}, null],
    ['openAi', 'always', { ollamaRunning: false }, null],
  ])('%s, %s: status text', (provider, _case, over, text) => expect(statusTextOf(provider, facts(over))).toBe(text));

  it.each<[string, boolean, boolean, Partial<AvailabilityFacts>]>([
    ['local', true, false, {}],
    ['local', true, true, { localPacks: 'pending' }],
    ['local', true, true, { device: { ...device, loading: true } }],
    ['local', false, true, { device: { ...device, localAvailable: false } }],
    ['ollama', false, true, { ollamaRunning: false }],
    ['ollama', true, false, { ollamaRunning: false }],
    ['ollama', false, false, { ollamaRunning: null }],
    ['claudeCli', false, true, { cli: { claude: FAILED_CLI_STATUS } }],
    ['claudeCli', true, false, { cli: { claude: FAILED_CLI_STATUS } }],
    ['claudeCli', false, false, { cli: { claude: signedOut } }],
    ['anthropic', false, false, {}],
  ])('%s (current %s) disabled for choosing: %s, given %o', (provider, current, disabled, over) =>
    expect(disabledForChoosingOf(provider, current, facts(over))).toBe(disabled),
  );

  it('refuses adding the built-in model only while the device is unknown or cannot run it', () => {
    expect(disabledForAddingOf('local', facts({ device: { ...device, loading: true } }))).toBe(true);
    expect(disabledForAddingOf('local', facts({ device: { ...device, localAvailable: false } }))).toBe(true);
    expect(disabledForAddingOf('local', facts({ localPacks: null }))).toBe(false);
    expect(disabledForAddingOf('ollama', facts({ ollamaRunning: false }))).toBe(false);
  });

  it.each<[string, string, Partial<AvailabilityFacts>, ReturnType<typeof actionPlanOf>]>([
    ['local', 'not downloaded', { localPacks: null }, { kind: 'downloadLocal', label: 'Download' }],
    ['local', 'pending', { localPacks: 'pending' }, { kind: 'downloadLocal', label: 'Download' }],
    ['local', 'failed', { localPacks: 'failed' }, { kind: 'downloadLocal', label: 'Retry' }],
    ['local', 'downloading', { localPacks: 'downloading' }, null],
    ['local', 'complete', { localPacks: 'complete' }, null],
    ['local', 'download state unknown', { downloadKnown: false, localPacks: null }, null],
    ['local', 'device cannot run it', { localPacks: null, device: { ...device, localAvailable: false } }, null],
    ['claudeCli', 'signed out', { cli: { claude: signedOut } }, { kind: 'openCliFix', tool: 'claude', state: 'signedOut', label: 'Sign in' }],
    ['claudeCli', 'timed out', { cli: { claude: timedOut } }, { kind: 'recheckCli', tool: 'claude', label: 'Check again' }],
    ['codex', 'failed check', { cli: { codex: FAILED_CLI_STATUS } }, null],
    ['ollama', 'not running', { ollamaRunning: false }, null],
  ])('%s, %s: action', (provider, _case, over, plan) => expect(actionPlanOf(provider, facts(over))).toEqual(plan));

  it('counts a failed capabilities question as known, with no built-in model', () => {
    expect(readDeviceFacts(undefined, false)).toEqual({ loading: false, localAvailable: false, reason: null, note: null, speed: null });
    expect(readDeviceFacts({ localLlm: { available: true, note: 'ok' }, localLlmSpeed: 'fast' }, false)).toMatchObject({
      localAvailable: true,
      note: 'ok',
      speed: 'fast',
    });
  });
});

describe('command-line tool status store', () => {
  afterEach(() => resetCliStatus());

  it('checks each tool once, shares a check in flight and re-checks only checked tools', async () => {
    let release!: (v: unknown) => void;
    const check = vi.fn((_tool: string): Promise<unknown> => Promise.resolve(ready));
    check.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const first = ensureCliStatus('claude', check);
    const second = ensureCliStatus('claude', check);
    expect(first).toBe(second);
    await settle();
    release(signedOut);
    expect(await first).toEqual(signedOut);
    await ensureCliStatus('claude', check);
    expect(check).toHaveBeenCalledTimes(1);

    recheckCheckedTools(check);
    await useCliStatusStore.getState().inFlight.claude;
    expect(check.mock.calls.map(([t]) => t)).toEqual(['claude', 'claude']);
  });

  it.each([
    ['a rejected check', () => Promise.reject('boom')],
    ['a throwing check', () => {
      throw new Error('no channel');
    }],
    ['an unreadable answer', () => Promise.resolve({ version: '2' })],
  ])('counts %s as unavailable', async (_case, check) => {
    expect(await checkCliTool('codex', check)).toEqual(FAILED_CLI_STATUS);
    expect(useCliStatusStore.getState().statuses.codex).toEqual(FAILED_CLI_STATUS);
    expect(useCliStatusStore.getState().inFlight.codex).toBeUndefined();
  });

  it('reads a partial sign-in with defaults', () =>
    expect(readCliStatus({ available: true, version: 3, signIn: { state: 'noModels' } })).toEqual({
      available: true,
      version: null,
      signIn: { state: 'noModels', label: null, action: null, command: '' },
    }));
});
