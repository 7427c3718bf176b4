// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { providerLabel } from '../../components/llm/providers';
import type { DeviceFacts } from './facts';
import { effectivePick, pickToSend, readSummaryOptions, summaryRows, type Readiness, type SummaryOption } from './summaryRows';

const device: DeviceFacts = { recommendFastAsr: false, localLlm: { available: true, reason: null, note: null } };
const option = (provider: string, readiness: Readiness, extra: Partial<SummaryOption> = {}): SummaryOption => ({
  provider,
  readiness,
  model: null,
  models: null,
  unreadyLabel: null,
  ...extra,
});
const ready = [option('ollama', 'ready'), option('claudeCli', 'ready'), option('codex', 'ready')];
const rowsWith = (options: SummaryOption[] | null, extra: Partial<Parameters<typeof summaryRows>[0]> = {}) =>
  summaryRows({ device, options, defaultProfile: null, ollamaModel: null, ...extra });
const row = (rows: ReturnType<typeof summaryRows>, choice: string) => rows.find((r) => r.choice === choice)!;

describe('summary rows', () => {
  it('orders local, ollama, claudeCli, codex, none', () => {
    expect(rowsWith(ready).map((r) => r.choice)).toEqual(['local', 'ollama', 'claudeCli', 'codex', 'none']);
  });

  it('lists the checked providers as checking until the options arrive', () => {
    const rows = rowsWith(null);
    expect(rows.filter((r) => r.sub === 'Checking this computer…').map((r) => r.choice)).toEqual(['ollama', 'claudeCli', 'codex']);
    expect(rows.filter((r) => r.disabled).length).toBe(3);
  });

  it('shows Claude Code not installed disabled, with its badge and install fix', () => {
    const claude = row(rowsWith([option('claudeCli', 'notInstalled')]), 'claudeCli');
    expect(claude).toMatchObject({
      disabled: true,
      badge: 'Requires Claude Code',
      sub: 'Not running on this computer.',
      fix: { kind: 'cliFix', label: 'Install Claude Code', bin: 'claude', state: 'notInstalled', external: true },
    });
  });

  it('keeps an unready row selectable when it is the default provider', () => {
    const rows = rowsWith([option('claudeCli', 'notInstalled')], { defaultProfile: { provider: 'claudeCli', model: null } });
    expect(row(rows, 'claudeCli').disabled).toBe(false);
    expect(effectivePick('claudeCli', rows, { options: true, device: true })).toBe('claudeCli');
  });

  it('puts an API-key default provider first, as already set up', () => {
    const rows = rowsWith(ready, { defaultProfile: { provider: 'anthropic', model: 'claude-opus-5' } });
    expect(rows[0]).toMatchObject({
      choice: 'anthropic',
      label: providerLabel('anthropic'),
      sub: 'Already set up in settings.',
      where: 'cloud',
      sentTo: providerLabel('anthropic'),
      cost: 'As set up in settings',
      disabled: false,
    });
  });

  it.each([
    ['checking', 'codex', 'Checking this computer…', null, null],
    ['notInstalled', 'ollama', 'Not running on this computer.', 'Requires Ollama', 'Get Ollama'],
    ['signedOut', 'codex', 'Sign in to Codex to use it here.', 'Not signed in', 'Sign in'],
    ['keyInTerminal', 'claudeCli', 'Your API key is only set in your terminal.', 'Not signed in', 'Sign in'],
    ['unverified', 'claudeCli', "Couldn't confirm Claude Code is signed in. Set it up in settings.", null, null],
    ['noModels', 'ollama', 'Pull a model in Ollama, then pick this in settings.', 'No models', null],
    ['timedOut', 'codex', '', null, 'Check again'],
  ] as const)('words readiness %s of %s', (readiness, provider, sub, badge, fix) => {
    const r = row(rowsWith([option(provider, readiness)]), provider);
    expect([r.sub, r.badge, r.fix?.label ?? null, r.disabled]).toEqual([sub, badge, fix, true]);
  });

  it('sends the agents to their fix with the sign-in states', () => {
    const rows = rowsWith([option('codex', 'signedOut'), option('claudeCli', 'keyInTerminal')]);
    expect(row(rows, 'codex').fix).toMatchObject({ bin: 'codex', state: 'no' });
    expect(row(rows, 'claudeCli').fix).toMatchObject({ bin: 'claude', state: 'keyInTerminal' });
    expect(row(rowsWith([option('ollama', 'notInstalled')]), 'ollama').fix).toMatchObject({ kind: 'url', url: 'https://ollama.com/download' });
  });

  it('prefers the back end’s own unready label', () => {
    expect(row(rowsWith([option('ollama', 'signedOut', { unreadyLabel: 'Ollama is asleep' })]), 'ollama').sub).toBe('Ollama is asleep.');
  });

  it('reads "Checking…" on a re-check in flight', () => {
    expect(row(rowsWith([option('codex', 'timedOut')], { rechecking: true }), 'codex').fix?.label).toBe('Checking…');
  });

  it.each([
    ['the chosen model when listed', 'qwen2.5', 'qwen2.5'],
    ["the option's model otherwise", 'gemma3', 'llama3.2'],
  ])('gives Ollama %s', (_, chosen, model) => {
    const rows = rowsWith([option('ollama', 'ready', { model: 'llama3.2', models: ['llama3.2', 'qwen2.5'] })], { ollamaModel: chosen });
    expect(row(rows, 'ollama').model).toBe(model);
    expect(pickToSend('ollama', rows)).toEqual({ kind: 'provider', provider: 'ollama', model });
  });

  it('gives no model list to a row that is not ready', () => {
    expect(row(rowsWith([option('ollama', 'noModels', { models: ['a', 'b'] })]), 'ollama').models).toBeNull();
  });

  it.each([
    ['available', device, 'Runs on this computer. 2.7 GB download.', false],
    ['with a reason', { ...device, localLlm: { available: false, reason: 'Needs 8 GB of memory.', note: null } }, 'Needs 8 GB of memory.', true],
    ['without a reason', { ...device, localLlm: { available: false, reason: null, note: null } }, "This computer can't run it.", true],
  ])('words the built-in model %s', (_, facts, sub, disabled) => {
    expect(row(rowsWith(ready, { device: facts }), 'local')).toMatchObject({ sub, disabled, writtenBy: 'By Qwen 3.5 (4B)' });
  });

  it('keeps the built-in model, "Nothing for now" and the default profile when the options failed', () => {
    const rows = rowsWith([], { defaultProfile: { provider: 'codex', model: null } });
    expect(rows.map((r) => [r.choice, r.sub])).toEqual([
      ['local', 'Runs on this computer. 2.7 GB download.'],
      ['codex', 'Already set up in settings.'],
      ['none', 'Add an API key or your own model server later in Settings.'],
    ]);
  });

  it.each([
    ['a disabled provider once checked', 'codex', { options: true, device: true }, 'none'],
    ['a disabled provider still being checked', 'codex', { options: false, device: true }, 'codex'],
    ['the built-in model once the device answered', 'local', { options: false, device: true }, 'none'],
    ['the built-in model before it answered', 'local', { options: true, device: false }, 'local'],
    ['a missing provider', 'openAi', { options: true, device: true }, 'none'],
  ])('falls back from %s', (_, pick, decided, expected) => {
    const rows = rowsWith([option('codex', 'notInstalled')], { device: { ...device, localLlm: { available: false, reason: null, note: null } } });
    expect(effectivePick(pick, rows, decided)).toBe(expected);
  });

  it('sends "nothing" for none and skips unreadable options', () => {
    expect(pickToSend('none', [])).toEqual({ kind: 'nothing' });
    expect(readSummaryOptions([{ provider: 'codex', readiness: 'ready' }, { readiness: 'ready' }, 'x'])).toEqual([option('codex', 'ready')]);
  });
});
