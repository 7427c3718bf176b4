import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { deferred, flush, renderInPage, type Answers } from '../meeting/testing/meetingPage';
import { initialEngineState, useEngineStore } from '../../stores/engineStore';
import { initialNavigation, useNavigationStore } from '../../stores/navigationStore';
import { CommandPalette } from './CommandPalette';

const recents = [
  { id: 'r1', title: 'Recent one', startedAt: 1000, endedAt: 1600 },
  { id: 'r2', title: 'Recent two', startedAt: 900, endedAt: null },
];
const hits = (word: string) => ({
  meetings: [{ id: `m-${word}`, title: `${word} meeting`, startedAt: 1000 }],
  people: [{ id: 'p1', label: 'Ann', isUser: false, meetingCount: 2, lastSeen: null }],
  segments: [{ segment: { id: `g-${word}`, meetingId: 'm9', text: `said ${word}` }, meetingTitle: 'Weekly', meetingStartedAt: 1000, speakerLabel: 'Ann' }],
});

const base: Answers = {
  db_search_meetings: recents,
  engine_record_preflight: { viewed: null, candidates: [] },
  db_palette_search: ({ query }) => hits(String(query)),
};

function draw(answers: Answers = {}, open = true) {
  const onClose = vi.fn();
  const page = renderInPage(<CommandPalette open={open} onClose={onClose} />, { ...base, ...answers });
  return { ...page, onClose };
}

const rowTexts = () => screen.queryAllByTestId('palette-row').map((r) => r.textContent ?? '');
const input = () => screen.getByPlaceholderText('Search meetings and transcripts…');
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const dialog = () => screen.getByRole('dialog', { name: 'Command palette' });
const selectedText = () => screen.getAllByTestId('palette-row').find((r) => r.dataset.selected === 'true')?.textContent;

beforeEach(() => {
  useEngineStore.setState(initialEngineState);
  useNavigationStore.setState(initialNavigation());
});
afterEach(cleanup);

describe('the command palette without a query', () => {
  it('renders nothing and asks nothing while closed', async () => {
    const page = draw({}, false);
    await flush();
    expect(screen.queryByTestId('command-palette')).toBeNull();
    expect(page.calls).toEqual([]);
  });

  it('lists the recents and the actions, with the footer', async () => {
    const page = draw();
    await waitFor(() => expect(rowTexts()[0]).toContain('Recent one'));
    expect(page.callsOf('db_search_meetings')).toEqual([{ query: null, filters: { limit: 5 } }]);
    expect(screen.getByText('Recent recordings')).toBeTruthy();
    expect(rowTexts().slice(2)).toEqual(['Start recording', 'Import audio or video files…', 'Import a folder…', 'Open settings']);
    expect(screen.getByTestId('palette-count').textContent).toBe('6 results');
    expect(screen.getByText('Ctrl+K to open')).toBeTruthy();
    expect(within(screen.getByTestId('palette-tab-all')).getByText('6')).toBeTruthy();
  });

  it('starts on the People tab from a person’s page', async () => {
    useNavigationStore.getState().selectSpeaker('s1');
    draw();
    await flush();
    expect(screen.getByTestId('palette-tab-people').getAttribute('aria-selected')).toBe('true');
  });

  it('offers the viewed meeting’s choices from the preflight', async () => {
    draw({ engine_record_preflight: { viewed: { id: 'v1', title: 'Standup', state: 'scheduled' }, candidates: [] } });
    await waitFor(() => expect(rowTexts()).toContain('Record Standup'));
    expect(rowTexts()).toContain('Start a new recording');
  });

  it('stays usable when the preflight fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    draw({ engine_record_preflight: new Error('boom') });
    await waitFor(() => expect(error).toHaveBeenCalledWith('[CommandPalette] preflight failed:', expect.any(Error)));
    expect(rowTexts()).toContain('Start recording');
    error.mockRestore();
  });

  it('drops the preflight answer of an earlier opening', async () => {
    const first = deferred();
    let calls = 0;
    const onClose = vi.fn();
    const page = renderInPage(<CommandPalette open onClose={onClose} />, {
      ...base,
      engine_record_preflight: () => (++calls === 1 ? first.promise : { viewed: null, candidates: [] }),
    });
    page.rerender(<CommandPalette open={false} onClose={onClose} />);
    page.rerender(<CommandPalette open onClose={onClose} />);
    await flush();
    await act(async () => first.resolve({ viewed: { id: 'old', title: 'Old', state: 'scheduled' }, candidates: [] }));
    await flush();
    expect(rowTexts()).not.toContain('Record Old');
    expect(rowTexts()).toContain('Start recording');
  });
});

describe('searching', () => {
  it('lists the hits by kind after the pause, highlighted', async () => {
    const page = draw();
    await waitFor(() => expect(rowTexts().length).toBeGreaterThan(0));
    type('budget');
    await waitFor(() => expect(screen.getByText('Transcript matches')).toBeTruthy());
    expect(page.callsOf('db_palette_search')).toEqual([{ query: 'budget' }]);
    expect(screen.getAllByText('Recordings')).toHaveLength(2); // the tab and the group
    expect(rowTexts()[2]!.startsWith('“said budget”Ann · in Weekly · ')).toBe(true);
    expect(screen.getAllByText('budget', { selector: 'mark' }).length).toBe(2);
  });

  it('keeps the shorter query’s hits while one more letter loads, and shows nothing for an unrelated word', async () => {
    const later = deferred();
    draw({ db_palette_search: ({ query }) => (query === 'bud' ? hits('bud') : later.promise) });
    type('bud');
    await waitFor(() => expect(rowTexts()).toContain('bud meeting' + rowTexts()[0]!.slice('bud meeting'.length)));
    type('budg');
    await flush();
    await new Promise((r) => setTimeout(r, 250));
    expect(rowTexts().some((t) => t.startsWith('bud meeting'))).toBe(true);
    type('review');
    await new Promise((r) => setTimeout(r, 250));
    await flush();
    expect(rowTexts().some((t) => t.startsWith('bud meeting'))).toBe(false);
    expect(rowTexts()).toContain('Open settings');
  });

  it('treats a query of spaces as none', async () => {
    const page = draw();
    type('   ');
    await new Promise((r) => setTimeout(r, 250));
    await flush();
    expect(page.callsOf('db_palette_search')).toEqual([]);
    expect(screen.getByText('Recent recordings')).toBeTruthy();
  });

  it('says so when a tab has no hits', async () => {
    draw({ db_palette_search: { meetings: [], people: [], segments: [] } });
    type('zzz');
    fireEvent.click(screen.getByTestId('palette-tab-people'));
    await new Promise((r) => setTimeout(r, 250));
    await flush();
    expect(screen.getByText('No matches for "zzz"')).toBeTruthy();
  });
});

describe('keyboard and mouse', () => {
  it('clamps the arrows, opens the chosen meeting with Enter and closes', async () => {
    const { onClose } = draw();
    await waitFor(() => expect(rowTexts()[0]).toContain('Recent one'));
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' });
    expect(selectedText()).toContain('Recent one');
    for (let i = 0; i < 10; i++) fireEvent.keyDown(dialog(), { key: 'ArrowDown' });
    expect(selectedText()).toBe('Open settings');
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' });
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' });
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' });
    fireEvent.keyDown(dialog(), { key: 'ArrowUp' });
    fireEvent.keyDown(dialog(), { key: 'Enter' });
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'r2' });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('opens a person from a hit and closes on Escape', async () => {
    const { onClose } = draw();
    type('ann');
    fireEvent.click(screen.getByTestId('palette-tab-people'));
    await waitFor(() => expect(rowTexts()[0]).toContain('Ann'));
    fireEvent.click(screen.getAllByTestId('palette-row')[0]!);
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'speaker', speakerId: 'p1' });
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('runs an action and closes', async () => {
    const { onClose } = draw();
    await waitFor(() => expect(rowTexts()).toContain('Open settings'));
    fireEvent.click(screen.getByText('Open settings'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings' });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('hovering selects; pressing a row keeps the focus in the input; the backdrop closes', async () => {
    const { onClose } = draw();
    await waitFor(() => expect(rowTexts()).toContain('Open settings'));
    const row = screen.getByText('Import a folder…').closest('[data-testid="palette-row"]')!;
    fireEvent.mouseEnter(row);
    expect(selectedText()).toBe('Import a folder…');
    expect(fireEvent.mouseDown(row)).toBe(false);
    expect(fireEvent.mouseDown(input())).toBe(true);
    fireEvent.click(screen.getByTestId('palette-backdrop'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('lists no record or start action while a recording runs', async () => {
    useEngineStore.setState({ isSessionActive: true });
    draw();
    await waitFor(() => expect(rowTexts()).toContain('Open settings'));
    expect(rowTexts().filter((t) => /Record|Start|Join/.test(t))).toEqual([]);
  });
});
