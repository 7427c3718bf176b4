import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createQueries, type QuerySource } from '../../query/queries';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { deferred, flush, meetingPage, type Answer } from '../meeting/testing/meetingPage';
import { SettingsView } from './SettingsView';

const never = () => new Promise<never>(() => {});

function drawView(syncAvailable: Answer, settings: Settings | null = { experimental: { assistant: false } }) {
  useSettingsStore.setState({ settings });
  const page = meetingPage({ sync_available: syncAvailable });
  const source = { syncAvailable: () => page.bridge.sync.available() } as Partial<QuerySource>;
  page.services.queries = createQueries({ ...source, listConnections: never, listDictations: never, listTags: never, deviceCapabilities: never } as QuerySource);
  return { page, ...page.render(<SettingsView />) };
}

const tabs = () => screen.getAllByRole('button').filter((b) => b.dataset.testid?.startsWith('settings-tab-')).map((b) => b.textContent);
const content = () => screen.getByTestId('settings-content');
// The frame's own heading; a tab that draws its own leaves it out.
const heading = () => content().querySelector('[data-testid="settings-heading"]')?.textContent ?? null;

beforeEach(() => useNavigationStore.getState().navigateSettings());
afterEach(() => {
  cleanup();
  useSettingsStore.setState({ settings: null });
  useNavigationStore.getState().navigateHome();
});

describe('SettingsView frame', () => {
  it('reads "Loading…" until the settings and the sync answer have arrived', async () => {
    const sync = deferred();
    drawView(sync.promise);
    await act(flush);
    expect(screen.getByTestId('settings-loading').textContent).toBe('Loading…');
    await act(async () => sync.resolve(false));
    await act(flush);
    expect(heading()).toBe('General settings');
  });

  it('waits for the settings document too', async () => {
    drawView(false, null);
    await act(flush);
    expect(screen.getByTestId('settings-loading')).toBeTruthy();
  });

  it('leaves out the Sync tab while sync_available is refused', async () => {
    // No answer for sync_available: the build's refusal, which counts as false.
    drawView(undefined);
    await act(flush);
    expect(tabs()).not.toContain('Sync');
    expect(tabs()).toContain('MCP');
  });

  it('shows Sync and Assistant when both apply, with the dividers after Dictation and Sync', async () => {
    drawView(true, { experimental: { assistant: true } });
    await act(flush);
    expect(tabs().slice(11, 14)).toEqual(['MCP', 'Assistant', 'Sync']);
    const dividers = [...screen.getAllByRole('separator')].map((s) => s.previousElementSibling?.textContent);
    expect(dividers).toEqual(['Dictation', 'Sync']);
  });

  it('opens at the asked tab, follows later asks, and keeps its tab on a plain open', async () => {
    useNavigationStore.getState().navigateSettings('Calendar');
    drawView(false);
    await act(flush);
    expect(content().dataset.tab).toBe('Calendar');
    expect(heading()).toBe('Calendar');
    act(() => useNavigationStore.getState().navigateSettings('Meeting apps'));
    expect(content().dataset.tab).toBe('Meeting apps');
    // The tab draws its own heading.
    expect(heading()).toBeNull();
    fireEvent.click(screen.getByTestId('settings-tab-About'));
    expect(content().dataset.tab).toBe('About');
    expect(screen.getByTestId('settings-tab-About').getAttribute('aria-current')).toBe('page');
    act(() => useNavigationStore.getState().navigateSettings());
    expect(content().dataset.tab).toBe('About');
  });

  it('shows General for a hidden tab', async () => {
    useNavigationStore.getState().navigateSettings('Assistant');
    drawView(false);
    await act(flush);
    expect(content().dataset.tab).toBe('General');
    expect(heading()).toBe('General settings');
  });

  it('speaks this desktop\'s words on every tab: no macOS keys, settings app or file manager', async () => {
    drawView(true, { experimental: { assistant: true } });
    await act(flush);
    const macOnly = /⌘|⌥|System Settings|System Preferences|Finder/;
    for (const name of tabs()) {
      fireEvent.click(screen.getByTestId(`settings-tab-${name}`));
      await act(flush);
      expect(content().dataset.tab).toBe(name);
      expect(content().textContent ?? '', name ?? '').not.toMatch(macOnly);
    }
  });
});
