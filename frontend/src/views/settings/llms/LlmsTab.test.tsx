import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { resetCliStatus } from '../../../components/llm/cliStatus';
import { useToastStore } from '../../../stores/toastStore';
import { deferred, flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { LlmsTab } from '../tabs/LlmsTab';
import { ApiKeyField } from './ApiKeyField';
import { OllamaPicker } from './OllamaPicker';

afterEach(() => {
  cleanup();
  resetCliStatus();
  useToastStore.setState({ toasts: [] });
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.message]);
const profile = (id: string, provider: string, name: string, model: string | null = null) => ({ id, name, provider, model, baseUrl: null });
const settingsWith = (...profiles: ReturnType<typeof profile>[]) => ({ llm: { profiles, prompts: [] }, warmPolicy: { llm: 'evictOnIdle', idleThresholdSecs: 120 } });
const quiet: Answers = { activity_list: [], settings_check_ollama: false, settings_check_claude_cli: null, settings_check_codex_cli: null, settings_has_api_key: false };

async function tab(settings: Record<string, unknown>, answers: Answers = {}) {
  const update = vi.fn();
  const page = renderInPage(<LlmsTab settings={settings} update={update} reset={vi.fn()} />, { ...quiet, ...answers });
  await act(flush);
  const rerender = async (next: Record<string, unknown>) => {
    page.rerender(<LlmsTab settings={next} update={update} reset={vi.fn()} />);
    await act(flush);
  };
  return { ...page, update, rerender };
}

describe('LlmsTab', () => {
  it('adds a profile with a unique name and opens it once it arrives', async () => {
    const local = profile('loc', 'local', 'Built-in');
    const first = profile('o1', 'openAi', 'OpenAI');
    const page = await tab(settingsWith(local, first), { settings_add_llm_profile: null });
    fireEvent.click(screen.getByText('Add an LLM', { selector: 'button' }));
    const sheet = screen.getByTestId('add-llm-sheet');
    expect(sheet.querySelector('[data-provider="local"]')).toBeNull();
    fireEvent.click(sheet.querySelector('[data-provider="openAi"]')!);
    await act(flush);
    expect(screen.queryByTestId('add-llm-sheet')).toBeNull();
    const [{ profile: sent }] = page.callsOf('settings_add_llm_profile') as [{ profile: ReturnType<typeof profile> }];
    expect(sent).toMatchObject({ name: 'OpenAI 2', provider: 'openAi', model: null, baseUrl: null });
    expect(sent.id).toMatch(/^[0-9a-f-]{36}$/);

    await page.rerender(settingsWith(local, first, sent));
    const rows = screen.getAllByTestId('llm-profile');
    expect(within(rows[2]!).getByTestId('llm-profile-editor')).toBeTruthy();
    expect(within(rows[0]!).queryByTestId('llm-profile-editor')).toBeNull();
  });

  it('toasts a failed add', async () => {
    await tab(settingsWith(), { settings_add_llm_profile: refusal('an LLM profile with this id already exists') });
    expect(screen.getByText('No LLMs configured yet. Add one to enable summaries.')).toBeTruthy();
    fireEvent.click(screen.getByText('Add an LLM', { selector: 'button' }));
    fireEvent.click(screen.getByTestId('add-llm-sheet').querySelector('[data-provider="custom"]')!);
    await act(flush);
    expect(toasts()).toEqual([["Couldn't add LLM", 'an LLM profile with this id already exists']]);
  });

  it('sends field changes as partial profiles; a profile gone meanwhile needs no toast', async () => {
    let answer: unknown = refusal('no LLM profile with id o1');
    const page = await tab(settingsWith(profile('o1', 'openAi', 'OpenAI')), { settings_update_llm_profile: () => answer });
    fireEvent.click(screen.getByLabelText('OpenAI settings'));
    fireEvent.click(screen.getByText('GPT-5.4'));
    await act(flush);
    expect(page.callsOf('settings_update_llm_profile')).toEqual([{ profileId: 'o1', partial: { model: 'gpt-5.4' } }]);
    expect(toasts()).toEqual([]);
    answer = refusal('disk full');
    fireEvent.click(screen.getByText('GPT-5.5'));
    await act(flush);
    expect(page.callsOf('settings_update_llm_profile')[1]).toEqual({ profileId: 'o1', partial: { model: 'gpt-5.5' } });
    expect(toasts()).toEqual([["Couldn't update LLM", 'disk full']]);
  });

  it('opens a stored model that is no suggestion as "Other model ID…"', async () => {
    await tab(settingsWith(profile('a1', 'anthropic', 'Anthropic', 'claude-experimental')));
    fireEvent.click(screen.getByLabelText('Anthropic settings'));
    expect((screen.getByLabelText('Model ID') as HTMLInputElement).value).toBe('claude-experimental');
  });

  it('keeps a retired Codex model selectable only for the profile that uses it', async () => {
    await tab(settingsWith(profile('c1', 'codex', 'Old', 'gpt-5.4'), profile('c2', 'codex', 'New')));
    fireEvent.click(screen.getByLabelText('Old settings'));
    expect(screen.getByLabelText('Model').textContent).toContain('GPT-5.4');
    fireEvent.click(screen.getByLabelText('Old settings'));
    fireEvent.click(screen.getByLabelText('New settings'));
    fireEvent.click(screen.getByLabelText('Model'));
    expect(screen.queryByText('GPT-5.4 mini')).toBeNull();
    expect(screen.getByLabelText('Model').textContent).toContain('GPT-5.6 Sol');
    // In a label, the browser would hand the click on a chosen option back to the select and open it again.
    expect(screen.getByLabelText('Model').closest('label')).toBeNull();
  });

  it('removes a profile, toasting a failure', async () => {
    const page = await tab(settingsWith(profile('o1', 'openAi', 'OpenAI')), { settings_delete_llm_profile: refusal('locked') });
    fireEvent.click(screen.getByLabelText('OpenAI settings'));
    fireEvent.click(screen.getByText('Remove this LLM'));
    await act(flush);
    expect(page.callsOf('settings_delete_llm_profile')).toEqual([{ profileId: 'o1' }]);
    expect(toasts()).toEqual([["Couldn't remove LLM", 'locked']]);
  });

  it('offers the memory choices only while the built-in model is in use', async () => {
    const local = profile('loc', 'local', 'Built-in');
    const page = await tab(settingsWith(local));
    const keepWarm = screen.getByText('Keep warm') as HTMLButtonElement;
    expect(keepWarm.disabled).toBe(true);
    await page.rerender({ ...settingsWith(local), autoSummarize: true, llm: { profiles: [local], summaryProfileId: 'loc' } });
    fireEvent.click(screen.getByText('Keep warm'));
    expect(page.update).toHaveBeenCalledWith({ warmPolicy: { llm: 'keepWarm' } });
    fireEvent.click(screen.getByRole('combobox', { name: 'Idle threshold' }));
    fireEvent.click(screen.getByText('1 hour'));
    expect(page.update).toHaveBeenLastCalledWith({ warmPolicy: { idleThresholdSecs: 3600 } });
  });
});

describe('ApiKeyField', () => {
  it('adds a key, then shows it saved', async () => {
    let stored = false;
    const page = renderInPage(<ApiKeyField profileId="p1" />, {
      settings_has_api_key: () => stored,
      settings_set_api_key: () => {
        stored = true;
        return null;
      },
    });
    await act(flush);
    fireEvent.click(screen.getByText('Add API key'));
    const input = screen.getByPlaceholderText('Enter your API key') as HTMLInputElement;
    expect(input.type).toBe('password');
    fireEvent.change(input, { target: { value: 'sk-test' } });
    fireEvent.click(screen.getByText('Save'));
    await act(flush);
    expect(page.callsOf('settings_set_api_key')).toEqual([{ profileId: 'p1', apiKey: 'sk-test' }]);
    expect(page.callsOf('settings_has_api_key')).toHaveLength(2);
    expect(screen.getByText('Saved · stored securely')).toBeTruthy();
    expect(screen.queryByText('sk-test')).toBeNull();
  });

  it('says the keyring is out of reach where it cannot be read, instead of promising to keep the key there', async () => {
    const UNREADABLE = "This computer's keyring, which keeps API keys, can't be reached. Make sure the keyring is running and unlocked, then try again.";
    const NOT_CHANGED = "This computer's keyring, which keeps API keys, can't be reached, so the key wasn't changed. Make sure the keyring is running and unlocked, then try again.";
    let reachable = true;
    renderInPage(<ApiKeyField profileId="p1" />, {
      settings_has_api_key: () => (reachable ? false : refusal(UNREADABLE)),
      settings_set_api_key: () => refusal(NOT_CHANGED),
    });
    await act(flush);
    expect(screen.getByText('– stored securely in your keyring')).toBeTruthy();
    expect(screen.queryByTestId('api-key-keyring')).toBeNull();
    // The keyring goes away: the save's notice, and the field now says so too.
    reachable = false;
    fireEvent.click(screen.getByText('Add API key'));
    fireEvent.change(screen.getByPlaceholderText('Enter your API key'), { target: { value: 'sk-test' } });
    fireEvent.click(screen.getByText('Save'));
    await act(flush);
    expect(toasts()).toEqual([["Couldn't save API key", NOT_CHANGED]]);
    expect(screen.getByTestId('api-key-keyring').textContent).toBe(UNREADABLE);
    expect(screen.queryByText('– stored securely in your keyring')).toBeNull();
    cleanup();
    // Out of reach from the start.
    renderInPage(<ApiKeyField profileId="p1" />, { settings_has_api_key: () => refusal(UNREADABLE) });
    await act(flush);
    expect(screen.getByTestId('api-key-keyring').textContent).toBe(UNREADABLE);
    expect(screen.queryByText('– stored securely in your keyring')).toBeNull();
    expect(screen.getByText('Add API key')).toBeTruthy();
  });

  it('shows the stored key on demand and drops an answer overtaken by a later action', async () => {
    const slow = deferred();
    let key: unknown = slow.promise;
    renderInPage(<ApiKeyField profileId="p1" />, { settings_has_api_key: true, settings_get_api_key: () => key });
    await act(flush);
    fireEvent.click(screen.getByText('Show'));
    fireEvent.click(screen.getByText('Replace'));
    slow.resolve('sk-old');
    await act(flush);
    expect((screen.getByPlaceholderText('Enter your API key') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByText('Cancel'));
    key = 'sk-live';
    fireEvent.click(screen.getByText('Show'));
    await act(flush);
    const input = screen.getByPlaceholderText('Enter your API key') as HTMLInputElement;
    expect([input.value, input.type]).toEqual(['sk-live', 'text']);
  });

  it.each([
    ['removing', 'Remove', { settings_has_api_key: true, settings_set_api_key: refusal('keyring locked') }, "Couldn't remove API key"],
    ['reading', 'Show', { settings_has_api_key: true, settings_get_api_key: refusal('keyring locked') }, "Couldn't read API key"],
  ])('toasts a failure of %s', async (_name, button, answers, title) => {
    renderInPage(<ApiKeyField profileId="p1" />, answers);
    await act(flush);
    fireEvent.click(screen.getByText(button));
    await act(flush);
    expect(toasts()).toEqual([[title, 'keyring locked']]);
  });
});

describe('OllamaPicker', () => {
  const installed = [{ name: 'gemma3:4b', parameterSize: '4.3B', size: 3_338_801_804 }];

  it('falls back to a model field when Ollama is not running', async () => {
    renderInPage(<OllamaPicker model={null} setModel={vi.fn()} />, { settings_check_ollama: false });
    await act(flush);
    expect(screen.getByText("Ollama isn't running")).toBeTruthy();
    expect(screen.getByText('Start Ollama to browse and pull models here.')).toBeTruthy();
  });

  it('pulls one model at a time and selects the installed name with its tag', async () => {
    const pull = deferred();
    let models = installed;
    const setModel = vi.fn();
    const page = renderInPage(<OllamaPicker model="gemma3:4b" setModel={setModel} />, {
      settings_check_ollama: true,
      settings_list_ollama_models: () => models,
      settings_pull_ollama_model: () => pull.promise,
    });
    await act(flush);
    expect(screen.getByText('3.1 GB')).toBeTruthy();
    expect(screen.getByText('Google · compact & efficient')).toBeTruthy();
    expect(screen.getAllByTestId('ollama-suggestion').map((r) => r.textContent)).toEqual([
      expect.stringContaining('llama3.2'),
      expect.stringContaining('qwen2.5'),
    ]);
    fireEvent.click(screen.getByLabelText('Pull llama3.2'));
    expect(screen.getByTestId('ollama-pull').textContent).toContain('Starting…');
    act(() => page.emit('ollama:pull-progress', { model: 'llama3.2', progress: { status: 'downloading', completed: 1024 ** 3, total: 2 * 1024 ** 3 } }));
    expect(screen.getByTestId('ollama-pull').textContent).toContain('50%');
    expect(screen.getByTestId('ollama-pull').textContent).toContain('downloading · 1.0 GB of 2.0 GB');

    fireEvent.change(screen.getByLabelText('Model to pull'), { target: { value: 'mistral' } });
    fireEvent.keyDown(screen.getByLabelText('Model to pull'), { key: 'Enter' });
    expect(page.callsOf('settings_pull_ollama_model')).toEqual([{ model: 'llama3.2' }]);

    models = [...installed, { name: 'llama3.2:latest', parameterSize: '3.2B', size: 2_019_393_189 }];
    pull.resolve('completed');
    await act(flush);
    expect(setModel).toHaveBeenCalledWith('llama3.2:latest');
    expect(screen.queryByTestId('ollama-pull')).toBeNull();
    expect(screen.getAllByTestId('ollama-installed')).toHaveLength(2);
  });

  it('shows a failed pull under the lists', async () => {
    renderInPage(<OllamaPicker model={null} setModel={vi.fn()} />, {
      settings_check_ollama: true,
      settings_list_ollama_models: [],
      settings_pull_ollama_model: refusal("Couldn't reach Ollama. Make sure it's running."),
    });
    await act(flush);
    fireEvent.change(screen.getByLabelText('Model to pull'), { target: { value: 'llama3.2:1b' } });
    fireEvent.click(screen.getByText('Pull', { selector: 'button:not([aria-label])' }));
    expect(screen.getByTestId('ollama-pull').textContent).toContain('Custom model');
    await act(flush);
    expect(screen.getByRole('alert').textContent).toBe("Couldn't reach Ollama. Make sure it's running.");
  });

  it('shows the pull of an installed suggestion, typed again, in place of the field', async () => {
    const everySuggestion = [
      ...installed,
      { name: 'llama3.2:latest', parameterSize: '3.2B', size: 2_019_393_189 },
      { name: 'qwen2.5:7b', parameterSize: '7.6B', size: 4_683_087_332 },
    ];
    const page = renderInPage(<OllamaPicker model="gemma3:4b" setModel={vi.fn()} />, {
      settings_check_ollama: true,
      settings_list_ollama_models: everySuggestion,
      settings_pull_ollama_model: () => deferred().promise,
      settings_cancel_ollama_pull: null,
    });
    await act(flush);
    fireEvent.change(screen.getByLabelText('Model to pull'), { target: { value: 'gemma3' } });
    fireEvent.keyDown(screen.getByLabelText('Model to pull'), { key: 'Enter' });
    const row = screen.getByTestId('ollama-pull');
    expect(row.textContent).toContain('Google · compact & efficient');
    expect(screen.queryByLabelText('Model to pull')).toBeNull();
    expect(screen.queryByText('Popular in the library')).toBeNull();
    fireEvent.click(within(row).getByText('Cancel'));
    await act(flush);
    expect(page.callsOf('settings_cancel_ollama_pull')).toHaveLength(1);
  });

  it('removes a model on the second click, clearing the profile model it was', async () => {
    const setModel = vi.fn();
    const page = renderInPage(<OllamaPicker model="gemma3:4b" setModel={setModel} />, {
      settings_check_ollama: true,
      settings_list_ollama_models: installed,
      settings_delete_ollama_model: null,
    });
    await act(flush);
    const remove = screen.getByLabelText('Remove gemma3:4b');
    fireEvent.click(remove);
    fireEvent.mouseLeave(remove);
    fireEvent.click(screen.getByLabelText('Remove gemma3:4b'));
    expect(screen.getByText('Remove?')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Remove gemma3:4b?'));
    await act(flush);
    expect(page.callsOf('settings_delete_ollama_model')).toEqual([{ model: 'gemma3:4b' }]);
    expect(setModel).toHaveBeenCalledWith(null);
    expect(page.callsOf('settings_list_ollama_models')).toHaveLength(2);
  });
});
