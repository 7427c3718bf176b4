import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { TOOLTIP_SHOW_MS } from '../../../components/shared/Tooltip';
import { useDownloadStore } from '../../../components/health/downloads';
import { queryKeys } from '../../../query/keys';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { meetingRow } from '../testing/fixtures';
import { flush, meetingPage } from '../testing/meetingPage';
import { SummaryToolbarButton } from './SummaryToolbarButton';
import type { SummaryTabHandle } from './SummaryTab';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  useSettingsStore.setState({ settings: null });
  useDownloadStore.setState({ state: null });
});

const llm = (fields: object) => ({
  llm: {
    profiles: [
      { id: 'p1', name: 'Cloud', provider: 'openai' },
      { id: 'local', name: 'Built-in', provider: 'local' },
    ],
    prompts: [{ id: 'q1', name: 'Brief', kind: 'summary' }, { id: 'q2', name: 'Cleanup', kind: 'dictationCleanup' }],
    summaryProfileId: 'p1',
    summaryPromptId: null,
    ...fields,
  },
});

function mountButton(
  settings: object,
  meeting = meetingRow({ summaryProfileId: null, summaryPromptId: 'q1' }),
  enabled = true,
  answers: Record<string, unknown> = {},
) {
  useSettingsStore.setState({ settings: settings as Record<string, unknown> });
  const r = meetingPage(answers, { live: { meeting } });
  const generate = vi.fn();
  const handle: { current: SummaryTabHandle | null } = { current: { generate } };
  render(<SummaryToolbarButton handle={handle} enabled={enabled} complete />, { wrapper: r.wrapper });
  return { ...r, generate };
}

describe('summary button', () => {
  it('regenerates with the meeting recipe', async () => {
    const t = mountButton(llm({}));
    await act(flush);
    fireEvent.click(screen.getByLabelText('Regenerate'));
    expect(t.generate).toHaveBeenCalledWith({ profileId: null, promptId: 'q1' });
  });

  it.each([
    ['the toolbar disables it', llm({}), false],
    ['no profile resolves', llm({ summaryProfileId: null }), true],
    ['the built-in model is not downloaded', llm({ summaryProfileId: 'local' }), true],
  ])('is disabled when %s', async (_name, settings, enabled) => {
    mountButton(settings, meetingRow(), enabled);
    await act(flush);
    expect((screen.getByLabelText('Regenerate') as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['the built-in model whose download failed', 'failed', [0, 0], "Couldn't download the local model. Check your connection and try again."],
    ['the built-in model not downloaded yet', 'pending', [0, 0], 'Pick a model to summarise'],
    ['the built-in model downloading', 'downloading', [426, 1000], 'Downloading the local model (42%)'],
    ['the built-in model downloading, its size not known yet', 'downloading', [0, 0], 'Downloading the local model…'],
    ['the built-in model being unpacked', 'extracting', [1000, 1000], 'Preparing the local model…'],
  ] as const)('says why it is disabled for %s', async (_name, status, [downloadedBytes, totalBytes], tooltip) => {
    const pack = { status, downloadedBytes, totalBytes, zipBytes: 1 };
    useDownloadStore.setState({
      state: { phase: { status: 'idle' }, downloadedBytes: 0, totalBytes: 0, models: { llmServer: pack, llmModel: pack } },
    });
    const t = mountButton(llm({ summaryProfileId: 'local' }), meetingRow());
    act(() => t.client.setQueryData(queryKeys.deviceCapabilities, { localLlm: { available: true } }));
    await act(flush);
    const button = screen.getByLabelText('Regenerate') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    vi.useFakeTimers();
    fireEvent.pointerEnter(button);
    act(() => vi.advanceTimersByTime(TOOLTIP_SHOW_MS));
    expect(screen.getByRole('tooltip').textContent).toBe(tooltip);
  });

  it('generates with a chosen model and prompt from its popover', async () => {
    const t = mountButton(llm({}));
    await act(flush);
    fireEvent.click(screen.getByLabelText('Choose model and prompt'));
    expect(screen.getByText('Summary model and prompt')).toBeTruthy();
    fireEvent.click(screen.getByText('Regenerate summary'));
    expect(t.generate).toHaveBeenCalledWith({ profileId: null, promptId: 'q1' });
  });

  it('starts no second run from its popover while the toolbar disables it', async () => {
    const t = mountButton(llm({}), undefined, false);
    await act(flush);
    fireEvent.click(screen.getByLabelText('Choose model and prompt'));
    const start = screen.getByRole('button', { name: 'Regenerate summary' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.click(start);
    expect(t.generate).not.toHaveBeenCalled();
  });

  it('marks an unselected profile whose server is not detected as unavailable', async () => {
    const profiles = [
      { id: 'p1', name: 'Cloud', provider: 'openai' },
      { id: 'o1', name: 'Llama', provider: 'ollama' },
      { id: 'c1', name: 'Claude', provider: 'claudeCli' },
    ];
    mountButton(llm({ profiles }), undefined, true, {
      settings_check_ollama: false,
      settings_check_claude_cli: { available: true },
    });
    await act(flush);
    fireEvent.click(screen.getByLabelText('Choose model and prompt'));
    await act(flush);
    fireEvent.click(screen.getByLabelText('Summary model'));
    expect(screen.getByText('Llama').textContent).toBe('Llama Unavailable');
    expect(screen.getByText('Claude').textContent).toBe('Claude');
  });

  it('offers only "Set up an LLM" without profiles, which opens the LLMs settings', async () => {
    const navigateSettings = vi.fn();
    const previous = useNavigationStore.getState().navigateSettings;
    useNavigationStore.setState({ navigateSettings });
    mountButton({ llm: { profiles: [], summaryProfileId: null } });
    await act(flush);
    fireEvent.click(screen.getByLabelText('Choose model and prompt'));
    fireEvent.click(screen.getByText('Set up an LLM'));
    expect(navigateSettings).toHaveBeenCalledWith('LLMs');
    useNavigationStore.setState({ navigateSettings: previous });
  });
});
