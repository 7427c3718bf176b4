import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useToastStore } from '../../stores/toastStore';
import { flush, meetingPage, refusal, type Answers } from '../../views/meeting/testing/meetingPage';
import { useDownloadStore } from '../health/downloads';
import { useProviderAvailability } from './availability';
import { ensureCliStatus, resetCliStatus, useCliRecheckOnFocus } from './cliStatus';
import { ProviderGlyph, ProviderMark, providerGlyphsChunk } from './ProviderMark';

afterEach(() => {
  cleanup();
  resetCliStatus();
  useDownloadStore.setState({ state: null });
  useToastStore.setState({ toasts: [] });
});

async function availability(answers: Answers, providers?: string[]) {
  const page = meetingPage(answers);
  const hook = renderHook(() => useProviderAvailability(providers), { wrapper: page.wrapper });
  await act(flush);
  return { page, rules: () => hook.result.current };
}

const notDownloaded = { phase: { status: 'idle' }, downloadedBytes: 0, totalBytes: 0, models: {} };
const signedOut = (state: string) => ({ available: true, version: '1', signIn: { state, label: 'Sign in first', action: 'Sign in', command: 'x' } });

describe('useProviderAvailability', () => {
  it('counts failed device, Ollama and tool checks as unavailable', async () => {
    const { rules } = await availability({});
    expect(rules().statusText('local')).toBe('Not available on this device');
    expect(rules().disabledForAdding('local')).toBe(true);
    expect(rules().statusText('ollama')).toBe('Not detected. Make sure Ollama is running');
    expect(rules().statusText('codex')).toBe('Not detected');
    expect(rules().disabledForChoosing('claudeCli', false)).toBe(true);
    expect(rules().disabledForChoosing('claudeCli', true)).toBe(false);
  });

  it('starts the local model download and toasts a refusal', async () => {
    useDownloadStore.setState({ state: notDownloaded });
    const { page, rules } = await availability({
      device_capabilities_get: { localLlm: { available: true }, localLlmSpeed: 'Quick here.' },
      download_local_llm: refusal('disk full'),
    });
    expect(rules().statusText('local')).toBe('Download the local model before selecting it. Quick here.');
    const action = rules().action('local')!;
    expect(action.label).toBe('Download');
    await act(async () => {
      action.run();
      await flush();
    });
    expect(page.callsOf('download_local_llm')).toEqual([{}]);
    expect(useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message])).toEqual([['error', "Couldn't start download", 'disk full']]);
  });

  it('opens the sign-in fix, and re-checks a timed-out tool instead', async () => {
    let claude: unknown = signedOut('signedOut');
    const { page, rules } = await availability({
      settings_check_claude_cli: () => claude,
      settings_check_codex_cli: signedOut('timedOut'),
      settings_open_cli_fix: null,
    });
    expect(rules().statusText('claudeCli')).toBe('Sign in first');
    act(() => {
      rules().action('claudeCli')!.run();
    });
    expect(page.callsOf('settings_open_cli_fix')).toEqual([{ bin: 'claude', state: 'signedOut' }]);

    claude = { available: true, version: '1', signIn: { state: 'ready', label: null, action: null, command: '' } };
    act(() => {
      rules().action('codex')!.run();
    });
    expect(rules().action('codex')).toMatchObject({ label: 'Checking…', busy: true });
    await act(flush);
    expect(page.callsOf('settings_check_codex_cli')).toHaveLength(2);
    expect(rules().action('codex')).toMatchObject({ label: 'Sign in', busy: false });
  });

  it('re-checks the checked tools when the window regains focus, only while asked to', async () => {
    const check = vi.fn(async () => ({ available: true, version: '1', signIn: { state: 'ready' } }));
    await ensureCliStatus('codex', check);
    const hook = renderHook(() => useCliRecheckOnFocus(check));
    fireEvent.focus(window);
    await act(flush);
    expect(check.mock.calls).toEqual([['codex'], ['codex']]);
    hook.unmount();
    fireEvent.focus(window);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it('asks only about the providers it is given', async () => {
    const { page } = await availability({}, ['anthropic', 'codex']);
    expect(page.callsOf('settings_check_ollama')).toEqual([]);
    expect(page.callsOf('settings_check_claude_cli')).toEqual([]);
    expect(page.callsOf('settings_check_codex_cli')).toEqual([{}]);
  });
});

describe('provider marks', () => {
  beforeAll(async () => {
    await providerGlyphsChunk.load();
  });

  it.each([
    ['openRouter', 'R'],
    ['mystery', '?'],
  ])('%s shows %s once the artwork has loaded', async (provider, letter) => {
    const { container } = render(<ProviderMark provider={provider} size={40} />);
    expect(await screen.findByText(letter)).toBeTruthy();
    expect((container.firstChild as HTMLElement).style.width).toBe('40px');
  });

  it('draws a glyph at half the tile and a bare glyph on its own', async () => {
    const { container } = render(
      <>
        <ProviderMark provider="codex" />
        <ProviderGlyph provider="claudeCli" />
      </>,
    );
    await act(flush);
    const [tileGlyph, bare] = Array.from(container.querySelectorAll('svg'));
    expect(tileGlyph!.getAttribute('width')).toBe('18');
    expect(bare!.getAttribute('width')).toBe('14');
    expect(bare!.getAttribute('stroke')).toBe('#D97757');
  });
});
