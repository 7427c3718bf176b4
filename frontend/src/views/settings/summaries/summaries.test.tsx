import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { resetCliStatus } from '../../../components/llm/cliStatus';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useToastStore } from '../../../stores/toastStore';
import { flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import type { LlmProfile } from '../llms/profiles';
import { SummariesTab } from '../tabs/SummariesTab';
import { autoSummaryOnWrite, cleanupOnWrite, profileSuffix } from './profileChoice';
import { PromptList } from './PromptList';
import { bodyPreview, newPromptName, promptLabels, type Prompt } from './prompts';

afterEach(() => {
  cleanup();
  resetCliStatus();
  useToastStore.setState({ toasts: [] });
});

const profile = (id: string, provider: string, name = ''): LlmProfile => ({ id, name, provider, model: null, baseUrl: null });
const prompt = (id: string, name: string, body = '', kind = 'summary'): Prompt => ({ id, name, body, kind });
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.message]);

describe('ProfileChoiceRow suffixes', () => {
  it.each([
    ['an unnamed profile', profile('a', 'openAi'), null],
    ['a name equal to the label', profile('a', 'openAi', 'OpenAI'), null],
    ['the label is the name and a parenthesised part', profile('a', 'local', 'Built-in'), 'Qwen3.5-4B'],
    ['any other name', profile('a', 'claudeCli', 'Work'), 'Claude Code'],
    ['a numbered copy', profile('a', 'openAi', 'OpenAI 2'), 'OpenAI'],
  ])('%s', (_name, p, suffix) => {
    expect(profileSuffix(p)).toBe(suffix);
  });
});

describe('choices made when a feature is turned on', () => {
  const local = profile('local', 'local', 'Built-in');
  const ollama = profile('o', 'ollama', 'Ollama');
  const codex = profile('c', 'codex', 'Codex');
  const only = (...ok: string[]) => (provider: string) => !ok.includes(provider);

  it.each([
    ['a summary profile that exists is kept', 'c', [local, codex], only('local', 'codex'), { autoSummarize: true }],
    ['the usable "local" profile is preferred', null, [codex, local], only('local', 'codex'), { autoSummarize: true, llm: { summaryProfileId: 'local' } }],
    ['else the first usable one', 'gone', [local, ollama, codex], only('codex'), { autoSummarize: true, llm: { summaryProfileId: 'c' } }],
    ['with none usable only the switch', null, [local, ollama], only(), { autoSummarize: true }],
  ])('automatic summaries: %s', (_name, current, profiles, disabled, write) => {
    expect(autoSummaryOnWrite(current, profiles, disabled)).toEqual(write);
  });

  it.each([
    ['a clean-up profile that is set is kept', 'o', 'c', only('codex'), { dictationCleanupEnabled: true }],
    ['the usable summary profile comes first', null, 'c', only('ollama', 'codex'), { dictationCleanupEnabled: true, dictationCleanupProfileId: 'c' }],
    ['an unusable summary profile gives way to the first usable one', null, 'local', only('ollama'), { dictationCleanupEnabled: true, dictationCleanupProfileId: 'o' }],
    ['with none usable only the switch', null, 'c', only(), { dictationCleanupEnabled: true }],
  ])('dictation clean-up: %s', (_name, current, summary, disabled, write) => {
    expect(cleanupOnWrite(current, summary, [local, ollama, codex], disabled)).toEqual(write);
  });
});

describe('prompt rows', () => {
  const prompts = [prompt('1', 'Brief'), prompt('2', 'Brief copy'), prompt('3', 'New prompt')];
  it.each([
    ['a new prompt', { from: 'new' as const }, 'New prompt 2'],
    ['a duplicate of a copied prompt', { from: 'duplicate' as const, name: 'Brief' }, 'Brief copy 2'],
    ['a first duplicate', { from: 'duplicate' as const, name: 'Brief copy' }, 'Brief copy copy'],
    ['a duplicate of an unnamed prompt', { from: 'duplicate' as const, name: '' }, 'Untitled prompt copy'],
    ['a copy of the built-in prompt', { from: 'builtIn' as const }, 'Custom prompt'],
  ])('names %s', (_name, source, name) => {
    expect(newPromptName(source, prompts)).toBe(name);
  });

  it.each([
    [prompt('1', 'Brief'), { use: 'Use Brief', duplicate: 'Duplicate Brief', remove: 'Delete Brief' }],
    [prompt('1', ''), { use: 'Use untitled prompt', duplicate: 'Duplicate prompt', remove: 'Delete prompt' }],
  ])('labels the controls of %j', (p, labels) => {
    expect(promptLabels(p)).toEqual(labels);
  });

  it('previews the body on one line', () => {
    expect(bodyPreview('  Summarise\n\n  briefly.  ')).toBe('Summarise briefly.');
  });
});

describe('PromptList', () => {
  function list(prompts: Prompt[], answers: Answers, selectedId: string | null = null) {
    const onSelect = vi.fn();
    const settings = { llm: { prompts } };
    const page = renderInPage(
      <PromptList kind="summary" title="Default prompt" hint="h" settings={settings} selectedId={selectedId} onSelect={onSelect} fetchDefault={() => Promise.resolve('Built-in body')} />,
      answers,
    );
    const rerender = (next: Prompt[], selected = selectedId) =>
      page.rerender(
        <PromptList kind="summary" title="Default prompt" hint="h" settings={{ llm: { prompts: next } }} selectedId={selected} onSelect={onSelect} fetchDefault={() => Promise.resolve('Built-in body')} />,
      );
    return { ...page, onSelect, rerender };
  }

  it('duplicates the same prompt twice under unique names, each copy becoming the choice', async () => {
    const brief = prompt('b', 'Brief', 'Keep it short.');
    const page = list([brief, prompt('x', 'Other', '', 'dictationCleanup')], { settings_add_prompt: null });
    await act(flush);
    expect(screen.getAllByTestId('prompt-row')).toHaveLength(1);
    fireEvent.click(screen.getByLabelText('Duplicate Brief'));
    await act(flush);
    const first = (page.callsOf('settings_add_prompt')[0] as { prompt: Prompt }).prompt;
    expect(first).toMatchObject({ name: 'Brief copy', body: 'Keep it short.', kind: 'summary' });
    expect(page.onSelect).toHaveBeenLastCalledWith(first.id);

    page.rerender([brief, first], first.id);
    await act(flush);
    expect(screen.getByLabelText('Prompt name')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Duplicate Brief'));
    await act(flush);
    const second = (page.callsOf('settings_add_prompt')[1] as { prompt: Prompt }).prompt;
    expect(second.name).toBe('Brief copy 2');
    expect(page.onSelect).toHaveBeenLastCalledWith(second.id);
  });

  it('duplicates the built-in prompt once its body has arrived; it cannot be deleted', async () => {
    const page = list([], { settings_add_prompt: null });
    expect((screen.getByLabelText('Duplicate Default') as HTMLButtonElement).disabled).toBe(true);
    await act(flush);
    expect((screen.getByLabelText('Default cannot be deleted') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Duplicate Default'));
    await act(flush);
    expect(page.callsOf('settings_add_prompt')[0]).toMatchObject({ prompt: { name: 'Custom prompt', body: 'Built-in body', kind: 'summary' } });
  });

  it('keeps the built-in duplicate disabled when its body could not be read', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderInPage(
      <PromptList kind="summary" title="t" hint="h" settings={{}} selectedId={null} onSelect={vi.fn()} fetchDefault={() => Promise.reject('gone')} />,
    );
    await act(flush);
    expect((screen.getByLabelText('Duplicate Default') as HTMLButtonElement).disabled).toBe(true);
    expect(spy).toHaveBeenCalledWith('[BuiltInPromptRow] failed to fetch default:', 'gone');
    spy.mockRestore();
  });

  it('deletes without changing the choice, and toasts failures', async () => {
    const page = list([prompt('b', 'Brief')], { settings_delete_prompt: refusal('locked'), settings_add_prompt: refusal('a prompt with this id already exists') }, 'b');
    await act(flush);
    fireEvent.click(screen.getByLabelText('Delete Brief'));
    fireEvent.click(screen.getByText('New prompt'));
    await act(flush);
    expect(page.callsOf('settings_delete_prompt')).toEqual([{ promptId: 'b' }]);
    expect(page.onSelect).not.toHaveBeenCalled();
    expect(toasts()).toEqual([
      ["Couldn't remove prompt", 'locked'],
      ["Couldn't add prompt", 'a prompt with this id already exists'],
    ]);
  });

  it('saves an edited name on leaving the field; a prompt gone meanwhile needs no toast', async () => {
    const page = list([prompt('b', 'Brief')], { settings_update_prompt: refusal('no prompt with id b') });
    await act(flush);
    fireEvent.click(screen.getByText('Brief'));
    fireEvent.change(screen.getByLabelText('Prompt name'), { target: { value: 'Brief notes' } });
    fireEvent.blur(screen.getByLabelText('Prompt name'));
    await act(flush);
    expect(page.callsOf('settings_update_prompt')).toEqual([{ promptId: 'b', partial: { name: 'Brief notes' } }]);
    expect(toasts()).toEqual([]);
  });
});

describe('SummariesTab', () => {
  const quiet: Answers = { settings_get_default_prompt: 'body', settings_check_ollama: true };
  const render = (settings: Record<string, unknown>) => {
    const update = vi.fn();
    renderInPage(<SummariesTab settings={settings} update={update} reset={vi.fn()} />, quiet);
    return update;
  };

  it.each([
    ['Summarise recordings when they end', { autoSummarize: false }],
    ['Generate chapters when summarising', { generateChapters: true }],
    ['Generate action points when summarising', { generateActionPoints: true }],
    ['Open meetings on the Summary tab', { preferSummaryTabWhenAvailable: true }],
  ])('"%s" writes exactly %j', async (label, partial) => {
    const [key, value] = Object.entries(partial)[0]!;
    const update = render({ [key]: !value, llm: { profiles: [] } });
    await act(flush);
    fireEvent.click(screen.getByRole('switch', { name: label }));
    expect(update.mock.calls).toEqual([[partial]]);
  });

  it('chooses the default model and the default prompt', async () => {
    const update = render({ llm: { profiles: [profile('o', 'ollama', 'Ollama')], prompts: [prompt('b', 'Brief')], summaryPromptId: 'b' } });
    await act(flush);
    fireEvent.click(screen.getByRole('radio', { name: /Ollama/ }));
    fireEvent.click(screen.getByLabelText('Use Default'));
    expect(update.mock.calls).toEqual([[{ llm: { summaryProfileId: 'o' } }], [{ llm: { summaryPromptId: null } }]]);
    expect(screen.getByText('You can generate a summary manually when viewing a meeting.')).toBeTruthy();
  });

  it('links to the LLMs tab when there are no profiles', async () => {
    render({ llm: { profiles: [] } });
    await act(flush);
    expect(screen.getByText('Please set up an LLM before generating summaries.')).toBeTruthy();
    expect(screen.getByText('Set up an LLM to generate summaries.')).toBeTruthy();
    fireEvent.click(screen.getByText('Set up an LLM'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'LLMs' });
  });
});
