import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { useDownloadStore } from '../../../components/health/downloads';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useToastStore } from '../../../stores/toastStore';
import { meetingRow } from '../testing/fixtures';
import { flush, meetingPage } from '../testing/meetingPage';
import { SUMMARY_SAVE_DELAY_MS } from './SummaryEditor';
import { SummaryTab, downloadTitle, type SummaryTabHandle, type SummaryTabState } from './SummaryTab';
import { summaryButtonTooltip } from './SummaryButton';
import { linkTimestamps } from './timestampLinks';

const PROFILES = { llm: { profiles: [{ id: 'p1', name: 'Cloud', provider: 'openai' }], prompts: [], summaryProfileId: 'p1', summaryPromptId: null } };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useSettingsStore.setState({ settings: null });
  useDownloadStore.setState({ state: null });
  useToastStore.setState({ toasts: [] });
});

function mountTab(answers: Record<string, unknown>, settings: Record<string, unknown> | null = PROFILES, meeting = meetingRow()) {
  useSettingsStore.setState({ settings });
  const r = meetingPage({ llm_update_summary_content: null, llm_summarize: null, llm_cancel: null, ...answers }, { live: { meeting } });
  const states: SummaryTabState[] = [];
  const navigate = vi.fn();
  const handle: { current: SummaryTabHandle | null } = { current: null };
  const view = render(
    <SummaryTab meetingId="m1" hasContent onNavigateToTime={navigate} onStateChange={(s) => states.push(s)} handle={handle} />,
    { wrapper: r.wrapper },
  );
  return { ...r, view, states, navigate, handle };
}

const saved = (content: string) => ({ inFlight: null, queued: null, saved: { content, generatedByProfileName: 'Cloud', generatedByPromptName: 'Brief', createdAt: Date.now() / 1000 - 120, cutOff: false } });
const editorOf = (container: HTMLElement) => (container.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;

describe('SummaryTab', () => {
  it('shows the refusal of a summary back end this build does not carry', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = mountTab({ llm_summary_snapshot: new Error('llm_summary_snapshot is not available in this build yet') });
    await act(flush);
    const state = screen.getByTestId('error-state');
    expect(state.dataset.pending).toBe('true');
    expect(state.textContent).toContain('llm_summary_snapshot is not available in this build yet');
    expect(t.states.at(-1)).toMatchObject({ phase: 'idle', loaded: true, complete: false });
  });

  it('shows a saved summary with its provenance; an edit is stored a second later with its thinking in front', async () => {
    const t = mountTab({ llm_summary_snapshot: saved('<think>why</think>\n# Weekly\n\nShip it [01:05].') });
    await act(flush);
    expect(t.states.at(-1)).toMatchObject({ complete: true });
    expect(screen.getByText('Summarised 2m ago')).toBeTruthy();
    expect(t.view.container.textContent).toContain('Model Cloud  ·  Prompt Brief');
    const editor = editorOf(t.view.container);
    expect(editor.getMarkdown()).toContain('# Weekly');
    vi.useFakeTimers();
    act(() => {
      editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' Now.');
    });
    act(() => vi.advanceTimersByTime(SUMMARY_SAVE_DELAY_MS - 1));
    expect(t.callsOf('llm_update_summary_content')).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    const [args] = t.callsOf('llm_update_summary_content');
    expect(args!.content).toMatch(/^<think>why<\/think># Weekly/);
    expect(args!.content).toContain('Now.');
  });

  it('tells the user when an edit is refused', async () => {
    const t = mountTab({
      llm_summary_snapshot: saved('# Weekly'),
      llm_update_summary_content: new Error('This meeting has no summary to edit.'),
    });
    await act(flush);
    const editor = editorOf(t.view.container);
    vi.useFakeTimers();
    act(() => {
      editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' Now.');
    });
    act(() => vi.advanceTimersByTime(SUMMARY_SAVE_DELAY_MS));
    expect(t.callsOf('llm_update_summary_content')).toHaveLength(1);
    vi.useRealTimers();
    await act(flush);
    expect(useToastStore.getState().toasts.map((toast) => [toast.level, toast.title, toast.message])).toEqual([
      ['error', "Couldn't save the summary", 'This meeting has no summary to edit.'],
    ]);
  });

  it('follows a transcript-time link of the summary', async () => {
    const t = mountTab({ llm_summary_snapshot: saved('Decided at [01:05].') });
    await act(flush);
    const link = t.view.container.querySelector('.ProseMirror a[href="#timestamp-01:05"]')!;
    fireEvent.click(link);
    expect(t.navigate).toHaveBeenCalledWith(65);
  });

  it('streams a run, stops it and shows what was stored', async () => {
    const t = mountTab({ llm_summary_snapshot: { inFlight: null, saved: null, queued: null } });
    await act(flush);
    expect(screen.getByText('No summary yet.')).toBeTruthy();
    act(() => t.handle.current!.generate());
    expect(t.callsOf('llm_summarize')).toEqual([{ meetingId: 'm1', profileId: undefined, promptId: undefined, persistRecipe: true }]);
    expect(screen.getByText('Generating notes')).toBeTruthy();
    act(() => t.emit('llm:token', { meetingId: 'm1', token: '**Key** [point](https://x.org' }));
    // The renderer is a lazily loaded chunk: its first load can be slow on a busy machine.
    await waitFor(() => expect(t.view.container.querySelector('strong')?.textContent).toBe('Key'), { timeout: 10_000 });
    expect(t.view.container.querySelector('a')).toBeNull();
    t.answers.llm_summary_snapshot = saved('Stored');
    fireEvent.click(screen.getByText('Stop generating'));
    await act(flush);
    expect(t.callsOf('llm_cancel')).toEqual([{ meetingId: 'm1' }]);
    expect(editorOf(t.view.container).getMarkdown()).toBe('Stored');
  });

  it('generates with the meeting recipe unless a chosen one overrides it', async () => {
    const empty = { llm_summary_snapshot: { inFlight: null, saved: null, queued: null } };
    const t = mountTab(empty, PROFILES, meetingRow({ summaryProfileId: 'p1', summaryPromptId: 'q1' }));
    await act(flush);
    act(() => t.handle.current!.generate());
    act(() => t.handle.current!.generate({ profileId: null, promptId: 'q9' }));
    expect(t.callsOf('llm_summarize').map((a) => [a!.profileId, a!.promptId])).toEqual([
      ['p1', 'q1'],
      [undefined, 'q9'],
    ]);
  });

  it('asks for a model when none resolves, and generating then does nothing', async () => {
    const t = mountTab({ llm_summary_snapshot: { inFlight: null, saved: null, queued: 'onCall' } }, { llm: { profiles: [], summaryProfileId: null } });
    await act(flush);
    expect(screen.getByText('Waiting until your call ends')).toBeTruthy();
    fireEvent.click(screen.getByText('Generate now'));
    expect(t.callsOf('llm_summarize')).toEqual([]);
    act(() => t.emit('llm:auto-summarize-skipped', { meetingId: 'm1' }));
    expect(screen.getByText('Choose a summary model')).toBeTruthy();
  });

  it('shows the model download with its percent and message', async () => {
    const t = mountTab({ llm_summary_snapshot: { inFlight: null, saved: null, queued: null } });
    await act(flush);
    act(() =>
      t.emit('llm:model-progress', { meetingId: '*', progress: { status: 'downloading', message: '1.1 of 2.7 GB', progress: 0.42 } }),
    );
    expect(screen.getByText('Downloading model (42%)')).toBeTruthy();
    expect(screen.getByText('1.1 of 2.7 GB')).toBeTruthy();
    expect(t.states.at(-1)).toMatchObject({ phase: 'downloading', busy: true });
  });
});

describe('a failed regenerate', () => {
  it.each([
    ['an error from the model', (t: ReturnType<typeof mountTab>) => act(() => t.emit('llm:error', { meetingId: 'm1', error: 'The model is down.' })), {}],
    ['a refused request', () => act(flush), { llm_summarize: new Error('The model is down.') }],
  ])('keeps the stored summary in view beside %s', async (_name, fail, answers) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = mountTab({ llm_summary_snapshot: saved('# Weekly\n\nShip it.'), ...answers });
    await act(flush);
    act(() => t.handle.current!.generate());
    expect(t.states.at(-1)).toMatchObject({ phase: 'streaming', complete: false });
    await fail(t);
    await act(flush);
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong');
    expect(screen.getByRole('alert').textContent).toContain('The model is down.');
    expect(editorOf(t.view.container).getMarkdown()).toContain('Ship it.');
    expect(t.view.container.textContent).toContain('Model Cloud  ·  Prompt Brief');
    // The toolbar still offers to regenerate and to copy it.
    expect(t.states.at(-1)).toMatchObject({ phase: 'error', complete: true });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(t.callsOf('llm_summarize')).toHaveLength(2);
  });
});

describe('a built-in model whose download failed', () => {
  const BUILT_IN = { llm: { profiles: [{ id: 'local', name: 'Built-in', provider: 'local' }], prompts: [], summaryProfileId: 'local', summaryPromptId: null } };
  const DOWNLOAD_FAILED = "Couldn't download the local model. Check your connection and try again.";
  const pack = (status: string) => ({ status, downloadedBytes: 0, totalBytes: 0, zipBytes: 1 });
  const downloads = (server: string, model: string) =>
    act(() =>
      useDownloadStore.setState({
        state: { phase: { status: 'failed', reason: 'x' }, downloadedBytes: 0, totalBytes: 0, models: { llmServer: pack(server), llmModel: pack(model) } },
      }),
    );
  const mountBuiltIn = async (answers: Record<string, unknown> = {}) => {
    const t = mountTab(
      {
        llm_summary_snapshot: { inFlight: null, saved: null, queued: null },
        device_capabilities_get: { localLlm: { available: true } },
        download_local_llm: null,
        ...answers,
      },
      BUILT_IN,
    );
    await act(flush);
    return t;
  };

  it.each([
    ['both packs', 'failed', 'failed'],
    ['one pack', 'complete', 'failed'],
  ])('says why there is no summary when %s failed, and Retry downloads it again', async (_name, server, model) => {
    await downloads(server, model);
    const t = await mountBuiltIn();
    expect(screen.getByText('No summary yet.')).toBeTruthy();
    expect(screen.getByText(DOWNLOAD_FAILED)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(flush);
    expect(t.callsOf('download_local_llm')).toEqual([{}]);
    expect(t.callsOf('llm_summarize')).toEqual([]);
  });

  it('retries the download, not the run, after the run failed on it', async () => {
    await downloads('failed', 'failed');
    const t = await mountBuiltIn();
    act(() => t.emit('llm:error', { meetingId: 'm1', error: DOWNLOAD_FAILED }));
    await act(flush);
    expect(t.states.at(-1)).toMatchObject({ phase: 'error' });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(flush);
    expect(t.callsOf('download_local_llm')).toEqual([{}]);
    expect(t.callsOf('llm_summarize')).toEqual([]);
  });

  it('says nothing more while the model is not yet asked for', async () => {
    await downloads('pending', 'pending');
    await mountBuiltIn();
    expect(screen.getByText('No summary yet.')).toBeTruthy();
    expect(screen.queryByText(DOWNLOAD_FAILED)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('shows a retried download running, without a Retry, and the reason again once it fails', async () => {
    await downloads('failed', 'failed');
    await mountBuiltIn();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(flush);
    // The phase stays failed while the fetch runs; the packs say it runs.
    act(() =>
      useDownloadStore.setState({
        state: {
          phase: { status: 'failed', reason: 'x' },
          downloadedBytes: 0,
          totalBytes: 0,
          models: {
            llmServer: { status: 'downloading', downloadedBytes: 100, totalBytes: 100, zipBytes: 1 },
            llmModel: { status: 'downloading', downloadedBytes: 150, totalBytes: 900, zipBytes: 1 },
          },
        },
      }),
    );
    expect(screen.getByText('No summary yet.')).toBeTruthy();
    expect(screen.getByText('Downloading the local model (25%)')).toBeTruthy();
    expect(screen.queryByText(DOWNLOAD_FAILED)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();

    await downloads('failed', 'failed');
    expect(screen.getByText(DOWNLOAD_FAILED)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
  });

  it('says nothing of it when the device cannot run the model', async () => {
    await downloads('failed', 'failed');
    await mountBuiltIn({ device_capabilities_get: { localLlm: { available: false, reason: 'Too little memory' } } });
    expect(screen.queryByText(DOWNLOAD_FAILED)).toBeNull();
  });
});

describe('summary wording', () => {
  it.each([
    [0, 'Downloading model'],
    [0.004, 'Downloading model'],
    [0.426, 'Downloading model (42%)'],
  ])('download title at %s', (fraction, title) => {
    expect(downloadTitle(fraction)).toBe(title);
  });

  it.each([
    [true, 'Cloud', 'Regenerate with Cloud'],
    [false, 'Cloud', 'Summarise with Cloud'],
    [false, null, 'Pick a model to summarise'],
  ])('button tooltip (complete %s, model %s)', (complete, name, tooltip) => {
    expect(summaryButtonTooltip(complete, name)).toBe(tooltip);
  });

  it('button tooltip of a model that cannot run names why', () => {
    expect(summaryButtonTooltip(false, null, 'The download failed.')).toBe('The download failed.');
    expect(summaryButtonTooltip(true, 'Cloud', 'The download failed.')).toBe('Regenerate with Cloud');
  });

  it.each([
    ['[12:34] and [01:02:03]', '[12:34](#timestamp-12:34) and [01:02:03](#timestamp-01:02:03)'],
    ['[12:34](#timestamp-12:34)', '[12:34](#timestamp-12:34)'],
    ['`[12:34]` and [1:23]', '`[12:34]` and [1:23]'],
  ])('timestamps in %s', (input, output) => {
    expect(linkTimestamps(input)).toBe(output);
  });
});

