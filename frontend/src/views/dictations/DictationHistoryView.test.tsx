import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createQueries } from '../../query/queries';
import { initialNavigation, useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { useToastStore } from '../../stores/toastStore';
import { giveViewport } from '../meeting/testing/viewport';
import { flush, meetingPage, refusal, settle, type Answers } from '../meeting/testing/meetingPage';
import { DictationHistoryView } from './DictationHistoryView';
import { useRowFlags } from './rowFlags';

const now = Date.now() / 1000;
const row = (fields: Record<string, unknown>) => ({
  id: 'd1',
  text: 'send the report',
  cleanedText: null,
  createdAt: now - 60,
  wordCount: 3,
  targetApp: 'Slack',
  refinedWith: null,
  syncedFrom: null,
  ...fields,
});

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  giveViewport();
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(45);
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  useRowFlags.setState({ rows: {} });
  useToastStore.setState({ toasts: [] });
  useNavigationStore.setState(initialNavigation());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function draw(answers: Answers = {}, settings: Settings = { dictationHotkey: 'CommandOrControl+Shift+Space' }) {
  useSettingsStore.setState({ settings });
  const page = meetingPage({ db_list_dictations: [], sync_available: false, db_delete_dictation: null, db_clear_dictations: null, ...answers });
  page.services.queries = createQueries({
    ...page.bridge.database,
    syncAvailable: page.bridge.sync.available,
    listConnections: page.bridge.calendar.listConnections,
    deviceCapabilities: async () => null,
  });
  page.render(<DictationHistoryView />);
  await act(flush);
  return page;
}

const rows = () => screen.queryAllByTestId('dictation-row');
const toastTitles = () => useToastStore.getState().toasts.map((t) => `${t.title}: ${t.message}`);

describe('the empty history', () => {
  it('shows the hotkey in its display form', async () => {
    await draw();
    expect(screen.getByText('Dictate anywhere')).toBeTruthy();
    expect(screen.getByTestId('dictations-hotkey').textContent).toBe('Press Ctrl+Shift+Space in any app to dictate');
  });

  it('without a hotkey offers to configure dictation', async () => {
    await draw({}, {});
    fireEvent.click(screen.getByText('Configure dictation'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'Dictation' });
  });

  it('shows the error state when the list cannot be read', async () => {
    await draw({ db_list_dictations: refusal('Failed to list dictations: disk') });
    expect(screen.getByTestId('error-state').textContent).toContain('Failed to list dictations: disk');
  });
});

describe('the list', () => {
  it('lists a dictation under Today with its time, words and application', async () => {
    // A minute after midnight a dictation made a minute ago is yesterday's: the clock stands at noon.
    const noon = new Date(2026, 5, 15, 12, 0, 0);
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(noon);
    const minuteAgo = noon.getTime() / 1000 - 60;
    await draw({
      db_list_dictations: [
        row({ createdAt: minuteAgo }),
        row({ id: 'd2', targetApp: null, wordCount: 1, text: 'one', createdAt: minuteAgo }),
      ],
    });
    expect(screen.getByTestId('dictation-group').textContent).toBe('Today2');
    expect(rows().map((r) => r.dataset.dictationId)).toEqual(['d1', 'd2']);
    expect(within(rows()[1]!).getByText('1 word')).toBeTruthy();
    expect(within(rows()[1]!).getByText('Clipboard')).toBeTruthy();
  });

  it('searching with no match says so; typing disarms a pending clear', async () => {
    await draw({ db_list_dictations: [row({})] });
    fireEvent.click(screen.getByText('Clear all'));
    expect(screen.getByText('Click to confirm')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search dictations'), { target: { value: '  zebra ' } });
    expect(screen.getByTestId('dictations-no-match').textContent).toBe('No dictations match "zebra".');
    expect(screen.queryByText('Click to confirm')).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('Search dictations'), { target: { value: '' } });
    expect(screen.getByText('Clear all')).toBeTruthy();
  });

  it('copies the shown text and marks it copied for 2 s', async () => {
    await draw({ db_list_dictations: [row({ text: 'um the report', cleanedText: 'The report.' })] });
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    fireEvent.click(within(rows()[0]!).getByLabelText('Copy'));
    await act(settle);
    expect(writeText).toHaveBeenCalledWith('The report.');
    expect(within(rows()[0]!).getByLabelText('Copied')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(within(rows()[0]!).getByLabelText('Copy')).toBeTruthy();
  });

  it('a failed copy becomes a toast', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    await draw({ db_list_dictations: [row({})] });
    fireEvent.click(within(rows()[0]!).getByLabelText('Copy'));
    await act(flush);
    expect(toastTitles()).toEqual(['Copy failed: denied']);
  });

  it('expanding shows where it came from and switches to the spoken text', async () => {
    await draw({ db_list_dictations: [row({ text: 'um the report', cleanedText: 'The report.', refinedWith: 'Local', syncedFrom: 'Laptop' })] });
    fireEvent.click(within(rows()[0]!).getByText('The report.'));
    const detail = screen.getByTestId('dictation-detail');
    expect(detail.textContent).toContain('Cleaned up with Local · From Laptop');
    fireEvent.click(within(detail).getByText('Show original'));
    expect(within(rows()[0]!).getByTestId('dictation-text').textContent).toBe('um the report');
    fireEvent.click(within(rows()[0]!).getByLabelText('Copy original'));
    await act(flush);
    expect(writeText).toHaveBeenCalledWith('um the report');
    // A click in the detail off its buttons folds the row.
    fireEvent.click(screen.getByText('Cleaned up with Local · From Laptop'));
    expect(screen.queryByTestId('dictation-detail')).toBeNull();
  });

  it('a cleaned text that differs only in spaces offers no original and no "Start from"', async () => {
    await draw({ db_list_dictations: [row({ cleanedText: '  send the report  ' })] }, { llm: { profiles: [{ id: 'p1', name: 'Local' }] } });
    fireEvent.click(within(rows()[0]!).getByText('send the report'));
    expect(screen.queryByText('Show original')).toBeNull();
    fireEvent.click(within(rows()[0]!).getByLabelText('Clean up'));
    expect(within(screen.getByTestId('clean-up-menu')).queryByText('Start from')).toBeNull();
  });

  it('cleans up again from the chosen start with a profile, and reports a failure', async () => {
    const page = await draw(
      { db_list_dictations: [row({ cleanedText: 'Send the report.' })], refine_dictation: refusal('LLM profile not found') },
      { llm: { profiles: [{ id: 'p1', name: 'Local' }] } },
    );
    fireEvent.click(within(rows()[0]!).getByLabelText('Clean up'));
    const menu = screen.getByTestId('clean-up-menu');
    fireEvent.click(within(menu).getByText('Cleaned up'));
    fireEvent.click(within(menu).getByText('Local'));
    expect(page.callsOf('refine_dictation')).toEqual([{ id: 'd1', source: 'refined', profileId: 'p1' }]);
    expect(screen.queryByTestId('clean-up-menu')).toBeNull();
    await act(flush);
    expect(toastTitles()).toEqual(['Clean up failed: LLM profile not found']);
    expect(useRowFlags.getState().of('d1').refining).toBe(false);
  });

  it('without profiles the menu leads to the LLMs settings', async () => {
    await draw({ db_list_dictations: [row({})] }, {});
    fireEvent.click(within(rows()[0]!).getByLabelText('Clean up'));
    fireEvent.click(screen.getByText('Set up an LLM'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'LLMs' });
  });

  it('deletes at once, with a toast when it fails', async () => {
    const page = await draw({ db_list_dictations: [row({})], db_delete_dictation: refusal('locked') });
    fireEvent.click(within(rows()[0]!).getByLabelText('Delete dictation'));
    expect(page.callsOf('db_delete_dictation')).toEqual([{ id: 'd1' }]);
    await act(flush);
    expect(toastTitles()).toEqual(["Couldn't delete dictation: locked"]);
  });
});

describe('while sync is on', () => {
  it.each([
    [{ state: 'paired' }, 'Delete from this computer', 'Clear all on this computer'],
    [{ state: 'off' }, 'Delete dictation', 'Clear all'],
  ])('sync %j words the deletes as %s and %s', async (status, remove, clear) => {
    await draw({ db_list_dictations: [row({})], sync_available: true, sync_status: status });
    await act(flush);
    expect(within(rows()[0]!).getByLabelText(remove)).toBeTruthy();
    expect(screen.getByText(clear)).toBeTruthy();
  });
});

describe('Clear all', () => {
  it.each([
    ['a second click within 4 s clears', 3999, 1],
    ['after 4 s the first click has lapsed', 4000, 0],
  ])('%s', async (_name, wait, clears) => {
    const page = await draw({ db_list_dictations: [row({})] });
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    fireEvent.click(screen.getByText('Clear all'));
    expect(page.callsOf('db_clear_dictations')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(wait));
    fireEvent.click(screen.getByText(clears ? 'Click to confirm' : 'Clear all'));
    expect(page.callsOf('db_clear_dictations')).toHaveLength(clears);
  });

  it('a failed clear becomes a toast', async () => {
    await draw({ db_list_dictations: [row({})], db_clear_dictations: refusal('busy') });
    fireEvent.click(screen.getByText('Clear all'));
    fireEvent.click(screen.getByText('Click to confirm'));
    await act(flush);
    expect(toastTitles()).toEqual(["Couldn't clear history: busy"]);
  });
});

describe('Copy latest', () => {
  it('Ctrl+C copies the newest dictation, but not while the search field has the focus', async () => {
    await draw({ db_list_dictations: [row({ id: 'old', createdAt: now - 600, text: 'older' }), row({ id: 'new', text: 'newest' })] });
    expect(screen.getByTestId('copy-latest').textContent).toBe('Copy latest Ctrl+C');
    const search = screen.getByPlaceholderText('Search dictations');
    search.focus();
    fireEvent.keyDown(search, { key: 'c', ctrlKey: true });
    await act(flush);
    expect(writeText).not.toHaveBeenCalled();
    search.blur();
    fireEvent.keyDown(document.body, { key: 'c', ctrlKey: true });
    await act(flush);
    expect(writeText).toHaveBeenCalledWith('newest');
    expect(screen.getByTestId('copy-latest').textContent).toBe(' Copied');
  });
});
