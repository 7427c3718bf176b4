// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { builtInModelInUse, idleThresholdLabel, idleThresholdOptions } from './memory';
import { isInstalled, ollamaSize, pullLine, pullPercent, pulledName, suggestionNote, suggestionOf, suggestionsToPull } from './ollama';
import { addSheetGroups, collapsedProviderLabel, newProfile, splitLabel, type LlmProfile } from './profiles';

const profile = (id: string, provider: string, name = ''): LlmProfile => ({ id, name, provider, model: null, baseUrl: null });

describe('new profile names', () => {
  it.each([
    ['local', [], 'Built-in'],
    ['openAi', [profile('a', 'openAi', 'OpenAI')], 'OpenAI 2'],
    ['claudeCli', [], 'Claude Code'],
  ])('a new %s profile is named from its label', (provider, existing, name) => {
    expect(newProfile(provider, existing, 'id-1')).toEqual({ id: 'id-1', name, provider, model: null, baseUrl: null });
  });
});

describe('profile labels and the add sheet', () => {
  it.each([
    ['a "Built-in" local profile shows no grey label', profile('a', 'local', 'Built-in'), null],
    ['an unnamed profile shows none', profile('a', 'openAi'), null],
    ['a renamed profile shows its provider', profile('a', 'openAi', 'Work'), 'OpenAI'],
    ['a name the label starts with shows none', profile('a', 'claudeCli', 'Claude'), null],
    ['an unknown provider is labelled by its value', profile('a', 'mystery', 'Mine'), 'mystery'],
  ])('%s', (_name, p, grey) => {
    expect(collapsedProviderLabel(p)).toBe(grey);
  });

  it.each([
    ['Built-in (Qwen3.5-4B)', ['Built-in', 'Qwen3.5-4B']],
    ['Claude Code', ['Claude Code', null]],
  ])('splits %s', (label, parts) => {
    expect(splitLabel(label)).toEqual(parts);
  });

  it('offers the groups in order, without the built-in model once a local profile exists', () => {
    const names = (profiles: LlmProfile[]) => addSheetGroups(profiles).map((g) => [g.group, g.providers.map((p) => p.provider)]);
    expect(names([])).toEqual([
      ['On this device', ['local', 'ollama']],
      ['Your subscriptions', ['claudeCli', 'codex']],
      ['External APIs', ['openAi', 'anthropic', 'custom']],
    ]);
    expect(names([profile('x', 'local', 'Built-in')])[0]).toEqual(['On this device', ['ollama']]);
  });
});

describe('Ollama sizes and pulled names', () => {
  it.each([
    [0, '0 MB'],
    [5 * 1024 ** 2, '5 MB'],
    [1024 ** 3 - 1, '1024 MB'],
    [1024 ** 3, '1.0 GB'],
    [2_019_393_189, '1.9 GB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(ollamaSize(bytes)).toBe(text);
  });

  it.each([
    ['the exact name', 'llama3.2:1b', ['llama3.2:1b', 'llama3.2:latest'], 'llama3.2:1b'],
    ['the name with ":latest"', 'llama3.2', ['llama3.2:3b', 'llama3.2:latest'], 'llama3.2:latest'],
    ['the first name with a tag', 'qwen2.5', ['gemma3:latest', 'qwen2.5:7b', 'qwen2.5:14b'], 'qwen2.5:7b'],
    ['the name as entered', 'mistral', ['mistral-nemo:latest'], 'mistral'],
  ])('a finished pull selects %s', (_name, model, installed, chosen) => {
    expect(pulledName(model, installed)).toBe(chosen);
  });

  it('counts a suggestion as installed by its name or a tag of it, not a longer name', () => {
    expect(isInstalled('llama3.2', ['llama3.2:latest'])).toBe(true);
    expect(isInstalled('llama3.2', ['llama3.2'])).toBe(true);
    expect(isInstalled('gemma3', ['gemma3n:latest'])).toBe(false);
    expect(suggestionsToPull(['llama3.2:latest', 'gemma3n:e2b']).map((s) => s.id)).toEqual(['gemma3', 'qwen2.5']);
  });

  it('notes an installed suggestion by its name before the tag', () => {
    expect(suggestionNote(suggestionOf('gemma3:4b')!)).toBe('Google · compact & efficient');
    expect(suggestionOf('mistral:latest')).toBeNull();
  });

  it.each([
    [{ status: 'starting', completed: null, total: null }, null, 'Starting…'],
    [{ status: 'pulling manifest', completed: null, total: null }, null, 'pulling manifest'],
    [{ status: 'downloading', completed: 512 * 1024 ** 2, total: 2 * 1024 ** 3 }, 25, 'downloading · 512 MB of 2.0 GB'],
  ])('pull progress %j reads %s%', (progress, percent, line) => {
    expect(pullPercent(progress)).toBe(percent);
    expect(pullLine(progress)).toBe(line);
  });
});

describe('idle threshold', () => {
  it.each([
    [60, '1 minute'],
    [120, '2 minutes'],
    [90, '2 minutes'],
    [900, '15 minutes'],
    [3600, '1 hour'],
    [7200, '2 hours'],
    [5400, '90 minutes'],
  ])('%i seconds read %s', (secs, label) => {
    expect(idleThresholdLabel(secs)).toBe(label);
  });

  it('sorts a stored value that is not offered in among the offered ones', () => {
    expect(idleThresholdOptions(600)).toEqual([60, 120, 300, 600, 900, 1800, 3600]);
    expect(idleThresholdOptions(120)).toEqual([60, 120, 300, 900, 1800, 3600]);
  });
});

describe('built-in model in use', () => {
  const profiles = [profile('loc', 'local', 'Built-in'), profile('oai', 'openAi', 'OpenAI')];
  const override = (o: Record<string, unknown>) => ({ id: 'o', apps: [], cleanupEnabled: null, cleanupProfileId: null, cleanupPromptId: null, autoPaste: null, ...o });
  it.each([
    ['nothing on', {}, false],
    ['summaries on a local profile', { autoSummarize: true, llm: { summaryProfileId: 'loc' } }, true],
    ['a local summary profile with summaries off', { autoSummarize: false, llm: { summaryProfileId: 'loc' } }, false],
    ['summaries on another profile', { autoSummarize: true, llm: { summaryProfileId: 'oai' } }, false],
    ['clean-up on a local profile', { dictationCleanupEnabled: true, dictationCleanupProfileId: 'loc' }, true],
    ['an override turning clean-up on with the global local profile', { dictationCleanupProfileId: 'loc', dictationAppOverrides: [override({ cleanupEnabled: true })] }, true],
    ['an override on its own local profile, clean-up on globally', { dictationCleanupEnabled: true, dictationAppOverrides: [override({ cleanupProfileId: 'loc' })] }, true],
    ['an override turning a local clean-up off', { dictationCleanupProfileId: 'loc', dictationAppOverrides: [override({ cleanupEnabled: false })] }, false],
  ])('%s', (_name, settings, inUse) => {
    expect(builtInModelInUse(settings, profiles)).toBe(inUse);
  });
});
