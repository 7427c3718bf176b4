import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { flush, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { settle } from '../../../stores/testing/fakeBackend';
import type { Settings } from '../../../stores/settingsStore';
import { useToastStore } from '../../../stores/toastStore';
import { AboutTab } from '../tabs/AboutTab';
import { ExperimentalTab } from '../tabs/ExperimentalTab';
import { HelpTab } from '../tabs/HelpTab';
import { CHECK_HINT_MS, CHECK_SETTLED_HINT, CHECK_SETTLE_MS } from './about';
import { COPIED_MS } from './DiagnosticsSection';
import { SUPPORT_EMAIL } from './helpLinks';

const REPORT = { version: '1.18.0', environment: 'production', platform: 'linux', engineRunning: true };
let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function open(Tab: typeof AboutTab, answers: Answers, settings: Settings = {}) {
  const update = vi.fn();
  const reset = vi.fn();
  const page = renderInPage(<Tab settings={settings} update={update} reset={reset} />, answers);
  await act(flush);
  return { page, update, reset };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const toasts = () => useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message]);

describe('About tab', () => {
  it.each([
    ['the version of the report', { app_get_diagnostic_report: REPORT }, '1.18.0', null],
    ['the environment of a test build as a badge', { app_get_diagnostic_report: { ...REPORT, environment: 'e2e' } }, '1.18.0', 'e2e'],
    ['"unknown" when the report is refused', {}, 'unknown', null],
  ])('shows %s', async (_, answers, version, badge) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(AboutTab, answers);
    expect(screen.getByTestId('about-version').textContent).toBe(version);
    expect(screen.queryByText('e2e')?.textContent ?? null).toBe(badge);
  });

  it('writes the whole updater object from each toggle, the download toggle off while checks are', async () => {
    const { update } = await open(AboutTab, { app_get_diagnostic_report: REPORT }, { updater: { autoCheck: true, autoDownload: false } });
    fireEvent.click(screen.getByRole('switch', { name: 'Download updates automatically' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Automatically check for updates' }));
    expect(update.mock.calls).toEqual([[{ updater: { autoCheck: true, autoDownload: true } }], [{ updater: { autoCheck: false, autoDownload: false } }]]);
    cleanup();
    await open(AboutTab, {}, { updater: { autoCheck: false, autoDownload: true } });
    const download = screen.getByRole('switch', { name: 'Download updates automatically' });
    expect(download).toHaveProperty('disabled', true);
    expect(download.getAttribute('aria-checked')).toBe('true');
  });

  it('"Check now" checks, settles 2.5 s after the last click, and clears 6 s later', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = await open(AboutTab, { app_get_diagnostic_report: REPORT });
    vi.useFakeTimers();
    fireEvent.click(button('Check now'));
    expect(button('Checking…')).toHaveProperty('disabled', true);
    await act(settle);
    expect(log).toHaveBeenCalledWith('[AboutTab] update check failed:', expect.stringMatching(/not available in this build yet/));
    act(() => void vi.advanceTimersByTime(CHECK_SETTLE_MS));
    expect(screen.getByText(CHECK_SETTLED_HINT)).toBeTruthy();
    // A second click starts over: the hint goes and returns 2.5 s after it.
    fireEvent.click(button('Check now'));
    expect(screen.queryByText(CHECK_SETTLED_HINT)).toBeNull();
    act(() => void vi.advanceTimersByTime(CHECK_SETTLE_MS - 1));
    expect(screen.queryByText(CHECK_SETTLED_HINT)).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByText(CHECK_SETTLED_HINT)).toBeTruthy();
    act(() => void vi.advanceTimersByTime(CHECK_HINT_MS));
    expect(screen.queryByText(CHECK_SETTLED_HINT)).toBeNull();
    expect(button('Check now')).toHaveProperty('disabled', false);
    expect(page.callsOf('updater_check_for_updates')).toHaveLength(2);
  });
});

describe('Help tab', () => {
  const answers: Answers = { settings_get_diagnostics: { engineRunning: true }, app_get_diagnostic_report: REPORT, db_reset_insights_data: null };

  it('shows the engine state, and logs a failed read', async () => {
    await open(HelpTab, answers);
    expect(screen.getByTestId('help-engine-state').textContent).toBe('Running');
    cleanup();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(HelpTab, {});
    expect(screen.getByTestId('help-engine-state').textContent).toBe('Loading…');
    expect(log).toHaveBeenCalledWith('[HelpTab] failed to get diagnostics:', expect.anything());
  });

  it('copies the diagnostic summary and reads "Copied" for 2 s', async () => {
    await open(HelpTab, answers);
    vi.useFakeTimers();
    fireEvent.click(button('Copy'));
    await act(async () => {
      await settle();
      await settle();
    });
    expect(writeText).toHaveBeenCalledWith('vorma v1.18.0\nPlatform: linux\nEngine: running\nRuntime: loopback');
    expect(button('Copied')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(COPIED_MS - 1));
    expect(button('Copied')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1));
    expect(button('Copy')).toBeTruthy();
  });

  it('copies nothing when the report is refused, and says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(HelpTab, { settings_get_diagnostics: { engineRunning: false } });
    fireEvent.click(button('Copy'));
    await act(flush);
    expect(writeText).not.toHaveBeenCalled();
    expect(toasts()).toEqual([['error', "Couldn't copy diagnostic info", 'app_get_diagnostic_report is not available in this build yet']]);
  });

  it('a refused log folder shows the error toast', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(HelpTab, answers);
    fireEvent.click(button('Open folder'));
    await act(flush);
    expect(toasts()).toEqual([['error', "Couldn't open the log folder", 'app_reveal_logs is not available in this build yet']]);
  });

  it('copies the support address with a toast, and opens the feedback view', async () => {
    await open(HelpTab, answers);
    const navigate = vi.fn();
    window.addEventListener('vorma:navigate', navigate);
    fireEvent.click(screen.getByTestId('help-link-email'));
    fireEvent.click(screen.getByTestId('help-link-feedback'));
    await act(flush);
    window.removeEventListener('vorma:navigate', navigate);
    expect(writeText).toHaveBeenCalledWith(SUPPORT_EMAIL);
    expect(toasts()).toEqual([['info', 'Email copied', SUPPORT_EMAIL]]);
    expect((navigate.mock.calls[0]![0] as CustomEvent).detail).toEqual({ kind: 'feedback' });
  });

  it('resets the settings only after the question, and Cancel asks nothing', async () => {
    const { reset } = await open(HelpTab, answers);
    const [settingsReset] = screen.getAllByRole('button', { name: 'Reset…' });
    fireEvent.click(settingsReset!);
    expect(screen.getByText('This restores every setting to its default value. Cannot be undone.')).toBeTruthy();
    fireEvent.click(button('Cancel'));
    expect(reset).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset…' })[0]!);
    fireEvent.click(button('Reset'));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole('button', { name: 'Reset…' })).toHaveLength(2);
  });

  it('keeps the insights question open with a hint when the reset fails, and closes it on success', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    const { page } = await open(HelpTab, { ...answers, db_reset_insights_data: () => (fail ? new Error('locked') : null) });
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset…' })[1]!);
    fireEvent.click(button('Reset'));
    expect(button('Reset')).toHaveProperty('disabled', true);
    await act(flush);
    expect(screen.getByText("The reset didn't complete. Your insights are unchanged; try again.")).toBeTruthy();
    fail = false;
    fireEvent.click(button('Reset'));
    await act(flush);
    expect(page.callsOf('db_reset_insights_data')).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Reset…' })).toHaveLength(2);
  });
});

describe('Experimental tab', () => {
  it('writes the prose transcript key and asks the back end to turn the assistant on', async () => {
    const { page, update } = await open(ExperimentalTab, { settings_set_assistant_available: null }, { experimental: { proseTranscript: false, assistant: false } });
    fireEvent.click(screen.getByRole('switch', { name: 'Prose transcript' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Assistant' }));
    await act(flush);
    expect(update.mock.calls).toEqual([[{ experimental: { proseTranscript: true } }]]);
    expect(page.callsOf('settings_set_assistant_available')).toEqual([{ on: true }]);
  });
});
