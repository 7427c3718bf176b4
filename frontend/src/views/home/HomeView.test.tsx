import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEngineStore } from '../../stores/engineStore';
import { useNavigationStore } from '../../stores/navigationStore';
import { giveViewport } from '../meeting/testing/viewport';
import { HomeView } from './HomeView';
import { flush, giveItemHeights, homePage, recording, scheduled } from './testing/homePage';

// The other menus' triggers, as markers of where the row puts them.
vi.mock('../../components/export/ExportMenu', () => ({ ExportMenu: ({ meetingId }: { meetingId: string }) => <span data-testid="export-menu">{meetingId}</span> }));
vi.mock('../../components/export/SendToMenu', () => ({ SendToMenu: ({ meetingId }: { meetingId: string }) => <span data-testid="send-to-menu">{meetingId}</span> }));
vi.mock('../../components/tags/MeetingTagPopover', () => ({
  MeetingTagPopover: ({ meetingId, open, anchor }: { meetingId: string; open: boolean; anchor: { current: HTMLElement | null } }) =>
    open ? <span data-testid="tag-popover" data-anchor={anchor.current?.dataset.meetingId}>{meetingId}</span> : null,
}));

beforeEach(() => {
  giveViewport();
  giveItemHeights();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function drawHome(answers: Parameters<typeof homePage>[0] = {}) {
  const page = homePage(answers);
  const result = page.render(<HomeView />);
  await act(flush);
  return { ...page, ...result };
}

const rows = () => screen.queryAllByTestId('recording-row');
const rowOf = (id: string) => rows().find((r) => r.dataset.meetingId === id)!;

describe('page selection', () => {
  it('shows the welcome page for an empty library and signals the first view', async () => {
    const page = await drawHome();
    expect(screen.getByTestId('meetings-empty')).toBeTruthy();
    const ready = vi.fn();
    void page.services.firstView.promise.then(ready);
    await act(flush);
    expect(ready).toHaveBeenCalled();
  });

  it('shows "No meetings yet" when only imports exist, and goes to imports', async () => {
    await drawHome({ db_fetch_imports: [recording({ id: 'i1', contentKind: 'import' })] });
    expect(screen.getByText('No meetings yet')).toBeTruthy();
    fireEvent.click(screen.getByText('Go to imports'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'imports' });
  });

  it('stays blank, without signalling, while the recordings load', async () => {
    const page = await drawHome({ db_fetch_meetings: new Promise(() => {}) });
    const ready = vi.fn();
    void page.services.firstView.promise.then(ready);
    await act(flush);
    expect(screen.getByTestId('home-view').dataset.page).toBe('blank');
    expect(ready).not.toHaveBeenCalled();
  });

  it('draws the library, marks "home_meetings" once and treats a failed account count as none', async () => {
    const page = await drawHome({ db_fetch_meetings: [recording({ id: 'a' }), recording({ id: 'b' })], calendar_list_connections: undefined });
    await act(flush);
    expect(screen.getByText('Meetings')).toBeTruthy();
    expect(rows().map((r) => r.dataset.meetingId)).toEqual(['a', 'b']);
    // Two animation frames after the first load.
    await waitFor(() => expect(page.callsOf('perf_mark').map((a) => a.name)).toEqual(['home_meetings']));
    expect(screen.queryByTestId('upcoming-strip')?.dataset.state).toBe('no-provider');
  });
});

describe('recording rows', () => {
  it('opens the meeting with its row on a click or Enter, but not on Ctrl-click', async () => {
    await drawHome({ db_fetch_meetings: [recording({ id: 'a', title: 'Design review' })] });
    fireEvent.click(rowOf('a'), { ctrlKey: true });
    expect(useNavigationStore.getState().view.kind).toBe('home');
    fireEvent.click(rowOf('a'));
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'a', preloaded: { title: 'Design review' } });
    useNavigationStore.getState().goBack();
    fireEvent.keyDown(rowOf('a'), { key: 'Enter' });
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'a' });
  });

  it('the active recording goes to the live view and offers no delete', async () => {
    await drawHome({ db_fetch_meetings: [recording({ id: 'live', state: 'recording', endedAt: null, startedAt: Date.now() / 1000 - 75 * 60 - 3 })] });
    act(() => useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'live' }));
    expect(within(rowOf('live')).getByText(/^LIVE · 75:0[34]$/)).toBeTruthy();
    fireEvent.contextMenu(rowOf('live'), { clientX: 10, clientY: 10 });
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Tags…']);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(rowOf('live'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'live', meetingId: 'live' });
  });

  it('deletes after a second click on the item, and logs a failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await drawHome({ db_fetch_meetings: [recording({ id: 'a' })], db_delete_meeting: new Error('locked') });
    fireEvent.click(within(rowOf('a')).getByLabelText('More'));
    fireEvent.click(screen.getByText('Delete recording'));
    expect(page.callsOf('db_delete_meeting')).toEqual([]);
    fireEvent.click(screen.getByText('Click to confirm'));
    expect(page.callsOf('db_delete_meeting')).toEqual([{ id: 'a' }]);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(useNavigationStore.getState().view.kind).toBe('home');
    await act(flush);
    expect(error).toHaveBeenCalledWith('[HomeView] delete failed:', expect.any(Error));
  });

  it('merges with an eligible neighbour and moves an imported recording to imports', async () => {
    const end = Date.now() / 1000 - 7200;
    const page = await drawHome({
      db_fetch_meetings: [
        recording({ id: 'new', source: 'imported', startedAt: end + 600, endedAt: end + 1200 }),
        recording({ id: 'old', startedAt: end - 600, endedAt: end }),
      ],
      db_merge_with_next: null,
      db_demote_meeting_to_import: null,
    });
    fireEvent.contextMenu(rowOf('old'), { clientX: 5, clientY: 5 });
    const mergeNext = screen.getByText('Merge with next recording').closest('button')!;
    // The newer neighbour is an import: nothing merges.
    expect(mergeNext.disabled).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.contextMenu(rowOf('new'), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByText('Move to imports'));
    expect(page.callsOf('db_demote_meeting_to_import')).toEqual([{ id: 'new' }]);
  });

  it('shows maybe-speakers, the unassigned marker and at most four avatars', async () => {
    const speakers = ['Ann', 'Bo', 'Cy', 'Di', 'Ed'].map((label, i) => ({ meetingId: 'a', speakerId: `s${i}`, speakerLabel: label, speakerColor: String(i + 1) }));
    await drawHome({
      db_fetch_meetings: [recording({ id: 'a', unassignedMinutes: 4 })],
      db_fetch_meeting_speaker_roster: speakers,
      db_list_row_maybes: [1, 2, 3].map((i) => ({ meetingId: 'a', speakerId: `x${i}`, label: `Maybe${i}`, color: '2' })),
    });
    const row = rowOf('a');
    expect(within(row).getAllByLabelText(/^Open /)).toHaveLength(4);
    expect(within(row).getByText('+1')).toBeTruthy();
    expect(within(row).getByTestId('row-maybes').children).toHaveLength(2);
    expect(within(row).getByLabelText('4 minutes of speech not matched to anyone')).toBeTruthy();
    fireEvent.click(within(row).getByLabelText('Open Ann'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'speaker', speakerId: 's0' });
  });
});

describe('row actions', () => {
  it('offers export and send-to only on finished rows, and opens the tags anchored to the row', async () => {
    await drawHome({ db_fetch_meetings: [recording({ id: 'done' })], db_fetch_upcoming_meetings: [scheduled({ id: 'soon' })] });
    expect(within(rowOf('done')).getByTestId('export-menu')).toBeTruthy();
    expect(within(rowOf('done')).getByTestId('send-to-menu')).toBeTruthy();
    expect(within(rowOf('soon')).queryByTestId('export-menu')).toBeNull();
    fireEvent.contextMenu(rowOf('soon'), { clientX: 1, clientY: 1 });
    fireEvent.click(screen.getByText('Tags…'));
    expect(screen.getByTestId('tag-popover').dataset.anchor).toBe('soon');
    expect(useNavigationStore.getState().view.kind).toBe('home');
  });
});

describe('upcoming strip', () => {
  const five = () => Array.from({ length: 5 }, (_, i) => scheduled({ id: `u${i}`, title: `Event ${i}`, startedAt: Date.now() / 1000 + 3600 * (i + 1) }));

  it('shows up to the display limit, expands, and collapses once the list fits again', async () => {
    const page = homePage({ db_fetch_upcoming_meetings: five(), calendar_list_connections: [{}] }, { calendar: { upcomingDisplayLimit: 3 } });
    page.render(<HomeView />);
    await act(flush);
    const strip = screen.getByTestId('upcoming-strip');
    expect(within(strip).getAllByTestId('recording-row')).toHaveLength(3);
    fireEvent.click(within(strip).getByText('+ 2 more'));
    expect(within(strip).getAllByTestId('recording-row')).toHaveLength(5);
    expect(within(strip).getByText('Show less')).toBeTruthy();
    page.answers.db_fetch_upcoming_meetings = five().slice(0, 3);
    await act(() => page.client.invalidateQueries({ queryKey: ['upcoming'] }));
    await act(flush);
    expect(within(strip).getAllByTestId('recording-row')).toHaveLength(3);
    expect(within(strip).queryByText('Show less')).toBeNull();
    expect(within(strip).queryByText(/more$/)).toBeNull();
  });

  it('toggles auto-record of a scheduled row and shows "Won\'t auto-record"', async () => {
    const page = await drawHome({ db_fetch_upcoming_meetings: [scheduled({ id: 'u', skipAutoRecord: true })], db_set_meeting_skip_auto_record: null });
    const row = rowOf('u');
    expect(within(row).getByText("Won't auto-record")).toBeTruthy();
    fireEvent.contextMenu(row, { clientX: 1, clientY: 1 });
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Tags…', 'Allow auto-record', 'Delete event']);
    fireEvent.click(screen.getByText('Allow auto-record'));
    expect(page.callsOf('db_set_meeting_skip_auto_record')).toEqual([{ id: 'u', skip: false }]);
  });

  it('is "empty" with an account and nothing coming, and opens Calendar settings from "no-provider"', async () => {
    await drawHome({ db_fetch_meetings: [recording()], calendar_list_connections: [{}] });
    expect(screen.getByTestId('upcoming-strip').dataset.state).toBe('empty');
    cleanup();
    await drawHome({ db_fetch_meetings: [recording()] });
    fireEvent.click(screen.getByText('Connect a calendar'));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'Calendar' });
  });
});
