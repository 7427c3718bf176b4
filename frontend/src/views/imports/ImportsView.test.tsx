import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { flush, meetingPage, pending, refusal, type Answers } from '../meeting/testing/meetingPage';
import { createQueries } from '../../query/queries';
import { initialEngineState, useEngineStore, type ImportBatch, type ImportProgress } from '../../stores/engineStore';
import { initialNavigation, useNavigationStore } from '../../stores/navigationStore';
import { useToastStore } from '../../stores/toastStore';
import { ImportsView } from './ImportsView';

const nowMs = Date.now();
// Noon on last week's Monday: always in the "Last week" group.
const lastWeek = (() => {
  const d = new Date(nowMs);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7) - 7, 12).getTime() / 1000;
})();
const importRow = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  title: `Import ${id}`,
  state: 'ended',
  contentKind: 'import',
  startedAt: lastWeek,
  endedAt: lastWeek + 600,
  sourceFilename: `${id}.m4a`,
  ...over,
});
const progress = (over: Partial<ImportProgress> = {}): ImportProgress => ({
  meetingId: 'run',
  fileName: 'run.wav',
  title: 'Running file',
  totalMs: 600_000,
  sizeBytes: 1,
  startedAtMs: nowMs - 10_000,
  fromPhone: false,
  processedBeforeMs: 0,
  ...over,
});

function draw(answers: Answers = {}) {
  const page = meetingPage({
    db_fetch_imports: [importRow('a')],
    db_fetch_meeting_speaker_roster: [{ meetingId: 'a', speakerId: 's1', speakerLabel: 'Ann', speakerColor: '1' }],
    db_list_tags_for_meetings: {},
    ...answers,
  });
  const db = page.bridge.database;
  page.services.queries = createQueries({
    ...db,
    syncAvailable: async () => false,
    listConnections: async () => [],
    deviceCapabilities: async () => null,
  });
  return { ...page, ...page.render(<ImportsView />) };
}

beforeEach(() => {
  useEngineStore.setState({ ...initialEngineState, modelsReady: true });
  useNavigationStore.setState(initialNavigation());
});
afterEach(cleanup);

describe('page selection', () => {
  it('offers the first import on an empty page, disabled until recording is possible', async () => {
    useEngineStore.setState({ modelsReady: false });
    draw({ db_fetch_imports: [] });
    await waitFor(() => expect(screen.getByText('Import a recording')).toBeTruthy());
    expect((screen.getByText('Import files') as HTMLButtonElement).disabled).toBe(true);
    act(() => useEngineStore.setState({ modelsReady: true }));
    expect((screen.getByText('Import folder') as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows the shared error state while the imports command is pending', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    draw({ db_fetch_imports: refusal(pending('db_fetch_imports')) });
    await waitFor(() => expect(screen.getByTestId('error-state').dataset.pending).toBe('true'));
    error.mockRestore();
  });

  it('lists the imports by date with their detail and people', async () => {
    draw();
    await waitFor(() => expect(screen.getByTestId('import-row')).toBeTruthy());
    expect(screen.getByText('Imports')).toBeTruthy();
    expect(screen.getByText('Last week')).toBeTruthy();
    expect(screen.getByTestId('import-row').textContent).toContain('a.m4a');
    expect(screen.getByLabelText('Open Ann')).toBeTruthy();
    expect(screen.queryByTestId('import-activity')).toBeNull();
  });
});

describe('import activity', () => {
  it('puts an empty Today group first to carry the heading, Cancel and the activity', async () => {
    useEngineStore.setState({ importProgress: progress(), importBatch: { position: 1, total: 1, queued: [] } });
    draw({ db_fetch_imports: [importRow('run', { startedAt: nowMs / 1000, state: 'live' }), importRow('a')] });
    await waitFor(() => expect(screen.getByTestId('import-row')).toBeTruthy());
    const [today, last] = screen.getAllByTestId('import-group');
    expect(within(today!).getByText('Today')).toBeTruthy();
    expect(within(today!).getByTestId('import-batch-heading').textContent).toBe('Importing');
    expect(within(today!).getByText('Cancel')).toBeTruthy();
    expect(within(today!).getByTestId('import-running-row')).toBeTruthy();
    expect(within(today!).queryByTestId('import-row')).toBeNull();
    // The running import's meeting shows once, as the activity row.
    expect(screen.getAllByTestId('import-row')).toHaveLength(1);
    expect(within(last!).getByText('Last week')).toBeTruthy();
  });

  it('lists the queue last-queued first, the next file with its wait reason', async () => {
    const batch: ImportBatch = {
      position: 2,
      total: 4,
      waiting: 'recording',
      queued: [
        { id: 'q1', title: 'First', fileName: 'first.wav' },
        { id: 'q2', title: '', fileName: 'second.wav' },
      ],
    };
    useEngineStore.setState({ importBatch: batch });
    draw();
    await waitFor(() => expect(screen.getAllByTestId('import-queued-row')).toHaveLength(2));
    expect(screen.getAllByTestId('import-queued-row').map((r) => r.textContent)).toEqual([
      'second.wavQueued',
      'FirstWaiting for your recording to finish',
    ]);
    expect(screen.getByTestId('import-batch-heading').textContent).toBe('Importing 2 of 4');
  });

  it('removes a queued file once on a double click, and from its context menu', async () => {
    useEngineStore.setState({ importBatch: { queued: [{ id: 'q1', title: 'First' }] } });
    const page = draw({ engine_remove_queued_import: null });
    const button = await screen.findByLabelText('Remove from queue');
    fireEvent.click(button, { detail: 1 });
    fireEvent.click(button, { detail: 2 });
    await flush();
    expect(page.callsOf('engine_remove_queued_import')).toEqual([{ id: 'q1' }]);
    fireEvent.contextMenu(screen.getByTestId('import-queued-row'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Remove from queue' }));
    await flush();
    expect(page.callsOf('engine_remove_queued_import')).toHaveLength(2);
  });

  it('cancels the waiting batch when nothing runs, and the running import otherwise', async () => {
    useEngineStore.setState({ importBatch: { waiting: 'recording', queued: [{ id: 'q1' }] } });
    const page = draw({ engine_cancel_import_batch: null });
    fireEvent.click(await screen.findByText('Cancel'));
    await flush();
    expect(page.callsOf('engine_cancel_import_batch')).toHaveLength(1);

    vi.spyOn(console, 'error').mockImplementation(() => {}); // the store has no back end in this test
    act(() => useEngineStore.setState({ importProgress: progress() }));
    fireEvent.click(screen.getByText('Cancel'));
    expect(useEngineStore.getState().pendingTransition).toBe('stopping');
    expect((screen.getByText('Cancel') as HTMLButtonElement).disabled).toBe(true);
    expect(page.callsOf('engine_cancel_import_batch')).toHaveLength(1);
    vi.restoreAllMocks();
  });

  it('titles the running import from its chrome, then from a live title update, with its status', async () => {
    // The estimate reads the wall clock: held at ten seconds into the import,
    // however long the page takes to draw.
    vi.spyOn(Date, 'now').mockReturnValue(nowMs);
    onTestFinished(() => {
      vi.restoreAllMocks();
    });
    useEngineStore.setState({ importProgress: progress() });
    const page = draw({ db_get_meeting_chrome: { meeting: { id: 'run', title: 'Chrome title' } } });
    const running = await screen.findByTestId('import-running-row');
    expect(running.textContent).toContain('Analyzing audio');
    await waitFor(() => expect(running.textContent).toContain('Chrome title'));
    act(() => page.emit('meeting:title_updated', { meetingId: 'other', title: 'Not ours' }));
    act(() => page.emit('meeting:title_updated', { meetingId: 'run', title: 'Live title' }));
    expect(running.textContent).toContain('Live title');
    act(() =>
      useEngineStore.setState({
        segments: [{ id: 'g', state: 'committed', endTime: 60, startTime: 0 } as never],
      }),
    );
    expect(screen.getByTestId('import-status').textContent).toBe('Transcribing · 10% · about 2 min left');
    expect(screen.getByTestId('import-progress-bar').style.width).toBe('10%');
  });
});

describe('import rows', () => {
  it('opens the import on a click but not with Ctrl held', async () => {
    draw();
    const row = await screen.findByTestId('import-row');
    fireEvent.click(row, { ctrlKey: true });
    expect(useNavigationStore.getState().view.kind).toBe('home');
    fireEvent.click(row);
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'a', preloaded: { id: 'a' } });
  });

  it('deletes after the confirming second click', async () => {
    const page = draw({ db_delete_meeting: null });
    fireEvent.click(await screen.findByLabelText('More'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete import' }));
    expect(page.callsOf('db_delete_meeting')).toEqual([]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Click to confirm' }));
    await flush();
    expect(page.callsOf('db_delete_meeting')).toEqual([{ id: 'a' }]);
    expect(useNavigationStore.getState().view.kind).toBe('home');
  });

  it('shows an interrupted import as such, opens what it kept and runs it again from Retry', async () => {
    const page = draw({
      db_fetch_imports: [importRow('a', { state: 'failed', endedAt: null, sourceFilename: 'board.wav' })],
      engine_retry_import: null,
    });
    const row = await screen.findByTestId('import-row');
    expect(row.textContent).toContain('Import interrupted');
    expect(row.textContent).toContain('board.wav');
    const retry = screen.getByTestId('import-retry');
    fireEvent.click(retry, { detail: 1 });
    fireEvent.click(retry, { detail: 2 });
    await flush();
    expect(page.callsOf('engine_retry_import')).toEqual([{ id: 'a' }]);
    fireEvent.click(screen.getByLabelText('More'));
    expect(screen.queryByRole('menuitem', { name: 'Move to meetings' })).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Retry import' }));
    await flush();
    expect(page.callsOf('engine_retry_import')).toHaveLength(2);
    expect(useNavigationStore.getState().view.kind).toBe('home'); // the Retry opens nothing
    fireEvent.click(row);
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'a' });
  });

  it('tells why a retry was refused', async () => {
    useToastStore.setState({ toasts: [] });
    draw({
      db_fetch_imports: [importRow('a', { state: 'failed', endedAt: null })],
      engine_retry_import: () => new Error('Failed to retry the import: /x/a.m4a is no longer there'),
    });
    fireEvent.click(await screen.findByTestId('import-retry'));
    await flush();
    expect(useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message])).toEqual([
      ['error', "Couldn't retry the import", 'Failed to retry the import: /x/a.m4a is no longer there'],
    ]);
  });

  it('offers moving only for ended imports', async () => {
    draw({ db_fetch_imports: [importRow('a', { state: 'live', endedAt: null })] });
    fireEvent.click(await screen.findByLabelText('More'));
    expect(screen.queryByRole('menuitem', { name: 'Move to meetings' })).toBeNull();
  });

  it('moves an import at the chosen date, and stays open when that fails', async () => {
    let fail = true;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = draw({ db_promote_import_to_meeting: () => (fail ? new Error('locked') : null) });
    fireEvent.click(await screen.findByLabelText('More'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Move to meetings' }));
    const dialog = screen.getByTestId('promote-import-modal');
    const [date, time] = within(dialog).getAllByDisplayValue(/\d/) as HTMLInputElement[];
    const expected = new Date(lastWeek * 1000);
    expect(date!.value).toBe(
      `${expected.getFullYear()}-${String(expected.getMonth() + 1).padStart(2, '0')}-${String(expected.getDate()).padStart(2, '0')}`,
    );
    fireEvent.change(time!, { target: { value: '09:30' } });
    const submit = within(dialog).getByRole('button', { name: 'Move to meetings' });
    fireEvent.click(submit);
    await flush();
    expect(error).toHaveBeenCalledWith('[PromoteImportModal] promote failed:', expect.any(Error));
    expect(screen.getByTestId('promote-import-modal')).toBeTruthy();
    expect((submit as HTMLButtonElement).disabled).toBe(false);

    fail = false;
    fireEvent.click(submit);
    await flush();
    const at = new Date(expected.getFullYear(), expected.getMonth(), expected.getDate(), 9, 30).getTime() / 1000;
    expect(page.callsOf('db_promote_import_to_meeting').at(-1)).toEqual({ id: 'a', startedAt: at });
    expect(screen.queryByTestId('promote-import-modal')).toBeNull();
    error.mockRestore();
  });

  it('closes the dialog on Escape and blocks moving with an empty field', async () => {
    draw();
    fireEvent.click(await screen.findByLabelText('More'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Move to meetings' }));
    const dialog = screen.getByTestId('promote-import-modal');
    const [date] = within(dialog).getAllByDisplayValue(/\d/) as HTMLInputElement[];
    fireEvent.change(date!, { target: { value: '' } });
    expect((within(dialog).getByRole('button', { name: 'Move to meetings' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByTestId('promote-import-modal')).toBeNull();
  });
});
