import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { renderInPage, settle } from '../../meeting/testing/meetingPage';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { initialNavigation } from '../../../stores/navigationHistory';
import { WelcomePage } from './WelcomePage';
import { DICTATION_SENTENCE } from './previews';
import { welcomeCards } from './welcomeCards';

function reducedMotion(reduced: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduced && query.includes('reduced-motion'),
    addEventListener() {},
    removeEventListener() {},
  }));
}

beforeEach(() => {
  reducedMotion(false);
  useNavigationStore.setState(initialNavigation());
  useSettingsStore.setState({ settings: { dictationHotkey: 'CommandOrControl+Shift+Space' } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const cardOf = (id: string) => screen.getByTestId(`welcome-card-${id}`);
const previewOf = (id: string) => screen.getByTestId(`welcome-preview-${id}`);
const importStatus = () => within(previewOf('import')).getAllByTestId('preview-import-status')[1]?.textContent;

describe('welcome cards', () => {
  it.each([
    [{ dictation: true, calendar: true }, ['Dictation', 'Calendar sync', 'Import recordings', 'Bring your own AI']],
    [{ dictation: false, calendar: true }, ['Calendar sync', 'Import recordings', 'Bring your own AI']],
    [{ dictation: true, calendar: false }, ['Dictation', 'Import recordings', 'Bring your own AI']],
    [{ dictation: false, calendar: false }, ['Import recordings', 'Bring your own AI']],
  ])('with %j: %j', (features, titles) => {
    expect(welcomeCards(features).map((c) => c.title)).toEqual(titles);
  });
});

describe('welcome page', () => {
  it('greets, and each card opens its settings tab or imports files', async () => {
    const page = renderInPage(<WelcomePage importBlockedReason={null} />, {
      engine_pick_import_files: ['/home/me/a.m4a'],
      engine_import_paths: null,
    });
    expect(screen.getByRole('heading', { name: 'Welcome to vorma' })).toBeTruthy();
    expect(screen.getByText(/^Your recorded meetings will appear here\. In the meantime/)).toBeTruthy();
    for (const [title, tab] of [
      ['Dictation', 'Dictation'],
      ['Calendar sync', 'Calendar'],
      ['Bring your own AI', 'MCP'],
    ]) {
      fireEvent.click(screen.getByRole('button', { name: title }));
      expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab });
    }
    fireEvent.click(screen.getByRole('button', { name: 'Import recordings' }));
    await act(settle);
    expect(page.callsOf('engine_import_paths')).toEqual([{ paths: ['/home/me/a.m4a'] }]);
  });

  it('previews are inert and hidden from assistive technology', () => {
    renderInPage(<WelcomePage importBlockedReason={null} />);
    for (const id of ['dictation', 'calendar', 'import', 'mcp']) {
      expect(previewOf(id).getAttribute('aria-hidden')).toBe('true');
      expect(previewOf(id).hasAttribute('inert')).toBe(true);
    }
  });

  it.each([
    ['Downloading models…', 'Downloading models…'],
    ['', 'vorma is getting ready…'],
  ])('while recording is not possible (%j) the import card is dimmed, not clickable, and explains why', async (reason, tip) => {
    vi.useFakeTimers();
    const page = renderInPage(<WelcomePage importBlockedReason={reason} />);
    expect(cardOf('import').dataset.dimmed).toBe('true');
    expect(cardOf('mcp').dataset.dimmed).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Import recordings' }));
    expect(page.callsOf('engine_pick_import_files')).toEqual([]);
    fireEvent.pointerEnter(cardOf('import'));
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByRole('tooltip').textContent).toBe(tip);
  });
});

describe('welcome previews', () => {
  function expectEndState() {
    const text = (previewOf('dictation').querySelector('[data-testid="dictation-text"]')?.textContent ?? '').replace('\u200B', '');
    expect(text).toBe(DICTATION_SENTENCE);
    expect(within(previewOf('dictation')).queryByTestId('reveal-caret')).toBeNull();
    expect(within(previewOf('dictation')).getByText(/^insert with/).textContent).toBe('insert with Ctrl+Shift+Space');
    expect(within(previewOf('calendar')).getByTestId('card-title').textContent).toMatch(/^Design review \(.+\)$/);
    expect(within(previewOf('calendar')).getByText('Join and record')).toBeTruthy();
    expect(within(previewOf('calendar')).getByTestId('card-countdown').style.width).toBe('70%');
    expect(importStatus()).toBe('Transcribing · 42% · about 3 min left');
    expect(previewOf('mcp').querySelector('[data-parts]')?.getAttribute('data-parts')).toBe('3');
  }

  it('show their end state until the pointer first enters a card', () => {
    renderInPage(<WelcomePage importBlockedReason={null} />);
    expectEndState();
  });

  it('always show their end state with reduced motion', () => {
    reducedMotion(true);
    renderInPage(<WelcomePage importBlockedReason={null} />);
    for (const id of ['dictation', 'calendar', 'import', 'mcp']) fireEvent.pointerEnter(cardOf(id));
    expectEndState();
  });

  it('play from the beginning on every entry and stop at their target', () => {
    vi.useFakeTimers();
    renderInPage(<WelcomePage importBlockedReason={null} />);
    const run = (ms: number) => {
      for (let t = 0; t < ms; t += 20) act(() => void vi.advanceTimersByTime(20));
    };
    fireEvent.pointerEnter(cardOf('import'));
    expect(importStatus()).toBe('Transcribing · 0% · about 3 min left');
    run(800);
    expect(importStatus()).toBe('Transcribing · 21% · about 3 min left');
    run(2000);
    expect(importStatus()).toBe('Transcribing · 42% · about 3 min left');
    fireEvent.pointerEnter(cardOf('import'));
    expect(importStatus()).toBe('Transcribing · 0% · about 3 min left');

    fireEvent.pointerEnter(cardOf('dictation'));
    expect(within(previewOf('dictation')).getByTestId('listening-caret')).toBeTruthy();
    run(2400);
    expect(within(previewOf('dictation')).queryByTestId('reveal-caret')).toBeNull();

    fireEvent.pointerEnter(cardOf('calendar'));
    expect(within(previewOf('calendar')).getByTestId('card-countdown').style.width).toBe('100%');
    run(1800);
    expect(within(previewOf('calendar')).getByTestId('card-countdown').style.width).toBe('70%');
  });
});
