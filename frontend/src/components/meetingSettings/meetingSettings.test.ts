// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { assistantCaption, assistantSectionShown, recordingCaption, summariseCaption } from './captions';
import { folderLever, planLever, promptLever, recipeProfileLever, type DisabledForChoosing } from './leverOptions';
import { shortenPath } from './paths';
import { readMeetingSettingsContext, type LlmProfile } from './settingsInputs';
import { applyPlan, summaryPlanOf, type SummaryPlan } from './summaryPlan';

const kept: LlmProfile = { id: 'kept', name: 'Work Claude', provider: 'claudeCli' };
const def: LlmProfile = { id: 'def', name: 'Laptop', provider: 'local' };

describe('summary plan', () => {
  // autoSummarize × the recipe's profile (kept, deleted, none) × a default profile × the app's auto-summary.
  it.each<[boolean | null, string | null, boolean, boolean, SummaryPlan]>([
    [false, 'kept', true, true, { kind: 'off' }],
    [false, null, false, false, { kind: 'off' }],
    [true, 'kept', true, true, { kind: 'model', profileId: 'kept' }],
    [true, 'kept', false, false, { kind: 'model', profileId: 'kept' }],
    [true, 'gone', true, false, { kind: 'model', profileId: 'def' }],
    [true, null, true, true, { kind: 'model', profileId: 'def' }],
    [true, null, false, true, { kind: 'app' }],
    [true, 'gone', false, false, { kind: 'app' }],
    [null, 'kept', true, true, { kind: 'model', profileId: 'kept' }],
    [null, 'kept', true, false, { kind: 'app' }],
    [null, 'gone', true, true, { kind: 'app' }],
    [null, null, true, true, { kind: 'app' }],
    [null, null, false, false, { kind: 'app' }],
  ])('autoSummarize %s, recipe %s, default %s, app on %s', (autoSummarize, recipeProfileId, hasDefault, appOn, plan) => {
    const profiles = hasDefault ? [kept, def] : [kept];
    expect(summaryPlanOf({ autoSummarize, recipeProfileId, profiles, defaultProfile: hasDefault ? def : null, appOn })).toEqual(plan);
  });

  it('choosing No summary then Use app setting clears the profile', () => {
    const off = applyPlan({ autoSummarize: true, profileId: 'kept' }, { kind: 'off' });
    expect(off).toEqual({ autoSummarize: false, profileId: 'kept' });
    expect(applyPlan(off, { kind: 'app' })).toEqual({ autoSummarize: null, profileId: null });
    expect(applyPlan(off, { kind: 'model', profileId: 'def' })).toEqual({ autoSummarize: true, profileId: 'def' });
  });
});

describe('captions', () => {
  it.each<[string | null, boolean, string]>([
    ['off', false, 'vorma only records when you ask. This keeps the reminder from offering to record this meeting. You can still record it yourself.'],
    ['off', true, 'vorma only records when you ask, so nothing starts on its own.'],
    ['ask', false, "vorma won't record this meeting, and won't ask about it. You can still record it yourself."],
    ['record', false, "vorma won't record this meeting, and won't ask about it. You can still record it yourself."],
    [null, false, "vorma won't record this meeting, and won't ask about it. You can still record it yourself."],
    ['ask', true, 'vorma will ask before recording this meeting.'],
    ['record', true, 'vorma will automatically record this meeting.'],
    [null, true, 'vorma will record this meeting or ask first, depending on the meeting app.'],
  ])('recording: overall %s, switch on %s', (overall, on, caption) => expect(recordingCaption(overall, on)).toBe(caption));

  it.each<[boolean, boolean | null, boolean, boolean, string]>([
    [true, true, true, true, 'The model and prompt apply the next time this meeting is summarised.'],
    [false, true, false, true, 'Summarised when it ends.'],
    [false, null, true, true, 'Summarised when it ends.'],
    [false, null, true, false, 'Not summarised when it ends, because no summary model is set up.'],
    [false, null, false, true, 'Not summarised when it ends. You can still generate a summary afterwards.'],
    [false, false, true, true, 'Not summarised when it ends. You can still generate a summary afterwards.'],
  ])('summarise: ended %s, meeting %s, app %s, profile resolves %s', (ended, autoSummarize, appAutoSummarize, profileResolves, caption) =>
    expect(summariseCaption({ ended, autoSummarize, appAutoSummarize, profileResolves })).toBe(caption),
  );
});

const assistantSettings = (over: Record<string, unknown> = {}) =>
  readMeetingSettingsContext({
    experimental: { assistant: true },
    agentWindowEnabled: true,
    agents: {
      identity: { name: 'Iris' },
      activeId: 'w1',
      workspaces: [
        { id: 'w1', displayName: 'Acme', dir: '/home/anna/projects/acme/notes' },
        { id: 'w2', displayName: 'Home', dir: '/home/anna' },
      ],
    },
    ...over,
  });

describe('assistant section', () => {
  it('shows only with the experiment on, an identity and a folder, and vanishes once ended', () => {
    expect(assistantSectionShown(assistantSettings(), false)).toBe(true);
    expect(assistantSectionShown(assistantSettings(), true)).toBe(false);
    expect(assistantSectionShown(assistantSettings({ experimental: {} }), false)).toBe(false);
    expect(assistantSectionShown(assistantSettings({ agents: { identity: { name: 'Iris' }, workspaces: [] } }), false)).toBe(false);
    expect(assistantSectionShown(assistantSettings({ agents: { workspaces: [{ id: 'w1' }] } }), false)).toBe(false);
  });

  it.each<[string | null, boolean, Record<string, unknown>, string | null]>([
    [null, true, {}, 'Iris listens from now on, working in Acme, and suggests next steps afterwards.'],
    ['w2', false, {}, 'Iris listens in, working in Home, and suggests next steps afterwards.'],
    ['w2', false, { agentWindowEnabled: false }, 'Takes effect once the assistant is on.'],
    ['none', false, {}, null],
    ['removed', false, {}, null],
  ])('caption for folder %s (live %s)', (workspace, live, over, caption) =>
    expect(assistantCaption(workspace, assistantSettings(over), live)).toBe(caption),
  );

  it('folder lever: current folder, off, removed and shortened paths', () => {
    const ctx = assistantSettings();
    expect(folderLever(null, ctx).value).toEqual({ label: 'Use current folder', detail: 'Acme' });
    expect(folderLever('none', ctx).value).toEqual({ label: 'Off for this meeting', detail: null });
    expect(folderLever('w2', ctx).value).toEqual({ label: 'Home', detail: null });
    expect(folderLever('gone', ctx).value).toEqual({ label: 'None', detail: 'Folder removed' });
    expect(folderLever(null, assistantSettings({ agents: { ...ctx, workspaces: [], activeId: null } })).value.detail).toBe('None');
    const options = folderLever('w2', ctx).options;
    expect(options.map((o) => [o.primary, o.secondary, o.selected])).toEqual([
      ['Use current folder', 'Acme', false],
      ['Off for this meeting', null, false],
      ['Acme', '/home/anna/…/notes', false],
      ['Home', '/home/anna', true],
    ]);
    expect(options[2]!.title).toBe('/home/anna/projects/acme/notes');
  });
});

describe('path shortening', () => {
  it.each([
    ['a 30-character path keeps the leading folders that fit', '/home/anna/projects/acme/notes', '/home/anna/…/notes'],
    ['a path within the limit stays whole', '/home/anna/projects/acme', '/home/anna/projects/acme'],
    ['backslashes, trailing separator dropped', 'C:\\Users\\anna\\Documents\\Meetings\\', 'C:\\Users\\anna\\…\\Meetings'],
    ['a path with both separators splits on slashes', 'C:\\Users/anna/Documents/Meetings', 'C:\\Users/anna/…/Meetings'],
    ['nothing fits', '/averyveryverylongfolder/another-very-long-folder', '…/another-very-long-folder'],
    ['relative path', 'projects/clients/2026/acme/minutes', 'projects/…/minutes'],
  ])('%s', (_case, path, shown) => {
    expect(shortenPath(path, 24)).toBe(shown);
    if (shown !== '…/another-very-long-folder') expect(shown.length).toBeLessThanOrEqual(24);
  });
});

const summarySettings = (over: Record<string, unknown> = {}) =>
  readMeetingSettingsContext({
    autoSummarize: true,
    llm: {
      profiles: [
        { id: 'local1', name: 'Built-in', provider: 'local' },
        { id: 'oll', name: 'Ollama', provider: 'ollama' },
        { id: 'work', name: 'Work', provider: 'anthropic' },
        { id: 'plain', name: '', provider: 'codex' },
      ],
      prompts: [
        { id: 'p1', name: 'Standup', kind: 'summary' },
        { id: 'p2', name: '', kind: 'summary' },
        { id: 'c1', name: 'Tidy', kind: 'dictationCleanup' },
      ],
      summaryProfileId: 'work',
      summaryPromptId: 'p1',
    },
    ...over,
  });

// The built-in model is not downloaded and Ollama is not running.
const notReady: DisabledForChoosing = (provider, isCurrent) => provider === 'local' || (provider === 'ollama' && !isCurrent);
const rows = (options: { primary: string; secondary: string | null; disabled: boolean; selected: boolean }[]) =>
  options.map((o) => `${o.selected ? '✓ ' : ''}${o.primary}${o.secondary ? ` (${o.secondary})` : ''}${o.disabled ? ' [disabled]' : ''}`);

describe('model and prompt levers', () => {
  it('offers the app setting, no summary and every profile; the unavailable current Ollama profile stays selectable', () => {
    const lever = planLever({ kind: 'model', profileId: 'oll' }, summarySettings(), notReady);
    expect(lever.value).toEqual({ label: 'Ollama', detail: null });
    expect(rows(lever.options)).toEqual([
      'Use app setting (Work)',
      'No summary',
      'Built-in (Unavailable) [disabled]',
      '✓ Ollama',
      'Work (Anthropic)',
      'Codex',
    ]);
  });

  it('shows the chosen but undownloaded built-in model as unavailable, and Ollama unavailable when not chosen', () => {
    const lever = planLever({ kind: 'model', profileId: 'local1' }, summarySettings(), notReady);
    expect(rows(lever.options).slice(2, 4)).toEqual(['✓ Built-in (Unavailable) [disabled]', 'Ollama (Unavailable) [disabled]']);
  });

  it.each<[string, SummaryPlan, Record<string, unknown>, { label: string; detail: string | null }, boolean]>([
    ['app on with a default', { kind: 'app' }, {}, { label: 'Use app setting', detail: 'Work' }, false],
    ['app on without a default', { kind: 'app' }, { llm: { profiles: [] } }, { label: 'Use app setting', detail: 'Not configured' }, false],
    ['app off', { kind: 'app' }, { autoSummarize: false }, { label: 'Use app setting', detail: 'No summary' }, false],
    ['app on with the built-in default not ready', { kind: 'app' }, { llm: { profiles: [def], summaryProfileId: 'def' } }, { label: 'Use app setting', detail: 'Laptop' }, true],
    ['off', { kind: 'off' }, {}, { label: 'No summary', detail: null }, false],
  ])('value under %s', (_case, plan, over, value, appDisabled) => {
    const lever = planLever(plan, summarySettings(over), notReady);
    expect(lever.value).toEqual(value);
    expect(lever.options[0]!.disabled).toBe(appDisabled);
    expect(lever.options.filter((o) => o.selected).map((o) => o.key)).toEqual([plan.kind === 'model' ? `profile:${plan.profileId}` : plan.kind]);
  });

  it('ended meeting: the recipe profile or the app model', () => {
    const ctx = summarySettings();
    expect(recipeProfileLever('work', ctx, notReady).value).toEqual({ label: 'Work', detail: null });
    const app = recipeProfileLever('gone', ctx, notReady);
    expect(app.value).toEqual({ label: 'Use app model', detail: 'Work' });
    expect(rows(app.options).slice(0, 3)).toEqual(['✓ Use app model (Work)', 'Built-in (Unavailable) [disabled]', 'Ollama (Unavailable) [disabled]']);
    const ollamaChosen = recipeProfileLever('oll', ctx, notReady);
    expect(rows(ollamaChosen.options)[2]).toBe('✓ Ollama');
  });

  it.each<[string | null, { label: string; detail: string | null }, string]>([
    [null, { label: 'Use app prompt', detail: 'Standup' }, 'app'],
    ['builtin-summary', { label: 'Default', detail: null }, 'builtin'],
    ['p2', { label: 'Untitled prompt', detail: null }, 'prompt:p2'],
    ['c1', { label: 'Use app prompt', detail: 'Standup' }, 'app'],
  ])('prompt lever for %s', (promptId, value, selected) => {
    const lever = promptLever(promptId, summarySettings());
    expect(lever.value).toEqual(value);
    expect(lever.options.map((o) => o.primary)).toEqual(['Use app prompt', 'Default', 'Standup', 'Untitled prompt']);
    expect(lever.options.filter((o) => o.selected).map((o) => o.key)).toEqual([selected]);
  });

  it('the app prompt reads Default when none is set', () =>
    expect(promptLever(null, summarySettings({ llm: { summaryPromptId: null } })).value).toEqual({ label: 'Use app prompt', detail: 'Default' }));
});
