import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useToastStore } from '../../../stores/toastStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useAudioAvailabilityStore } from '../detail/audioAvailability';
import { MeetingView } from '../MeetingView';
import { chromeOf, endedMeetingAnswers, meetingRow } from '../testing/fixtures';
import { type Answer, flush, meetingPage } from '../testing/meetingPage';
import { eyebrowText } from './eyebrow';
import { moreActionsItems, type MoreActionsFacts } from './moreActions';
import { CHANGE_NOT_SAVED, failureBody, optimisticUpdate } from './optimisticUpdate';
import { splitBreakdown, splitHalvesText } from './useMeetingSplit';
import { CONFIRM_WINDOW_MS, useTwoClickConfirm } from '../../../components/shared/useTwoClickConfirm';
import { syncFailureBody, SYNC_FAILED } from './useSyncResend';

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message ?? '']);

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  useAudioAvailabilityStore.setState({ known: {}, inFlight: {} });
  useSettingsStore.setState({ settings: {} });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('optimistic update', () => {
  it.each([
    [new Error('disk full'), 'disk full'],
    ['locked', 'locked'],
    [{ code: 5 }, CHANGE_NOT_SAVED],
    ['', CHANGE_NOT_SAVED],
  ])('a failure %o reads %s', (error, body) => expect(failureBody(error)).toBe(body));

  it('rolls back, logs and toasts when the command fails at once or later', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = { value: 'old' };
    const run = (ipc: () => Promise<unknown>) =>
      optimisticUpdate({
        apply: () => (state.value = 'new'),
        ipc,
        rollback: () => (state.value = 'old'),
        errorTitle: "Couldn't save",
        context: 'Test change',
      });
    await run(() => {
      throw new Error('no channel');
    });
    expect(state.value).toBe('old');
    expect(toasts()).toEqual([['error', "Couldn't save", 'no channel']]);
    useToastStore.setState({ toasts: [] });
    await run(() => Promise.reject('refused'));
    expect(state.value).toBe('old');
    expect(log).toHaveBeenCalledWith('[optimisticUpdate] Test change failed:', 'refused');
    expect(toasts()).toEqual([['error', "Couldn't save", 'refused']]);
    await run(() => Promise.resolve(true));
    expect(state.value).toBe('new');
  });
});

describe('two-click confirmation', () => {
  it('runs on a second press within 3000 ms and forgets the first press after', () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const { result } = renderHook(() => useTwoClickConfirm(action));
    act(() => result.current.trigger());
    expect(result.current.confirming).toBe(true);
    act(() => vi.advanceTimersByTime(CONFIRM_WINDOW_MS));
    expect(result.current.confirming).toBe(false);
    act(() => result.current.trigger());
    act(() => vi.advanceTimersByTime(CONFIRM_WINDOW_MS - 1));
    expect(action).not.toHaveBeenCalled();
    act(() => result.current.trigger());
    expect(action).toHaveBeenCalledTimes(1);
    expect(result.current.confirming).toBe(false);
  });
});

describe('eyebrow', () => {
  const now = local(2026, 3, 3, 12);
  const en = { now, syncedFrom: null, locale: 'en-US' };
  it.each([
    [{ state: 'starting', startedAt: null }, en, 'Starting'],
    [{ state: 'ended', startedAt: null }, en, ''],
    // Recording and ended read the same day the same way.
    [{ state: 'recording', startedAt: local(2026, 3, 3, 9, 30) }, en, 'Today, March 3, 2026 · 9:30 AM'],
    [{ state: 'ended', startedAt: local(2026, 3, 3, 9, 30) }, en, 'Today, March 3, 2026 · 9:30 AM'],
    [{ state: 'ended', startedAt: local(2026, 3, 2, 9, 30) }, en, 'Monday, March 2, 2026 · 9:30 AM'],
    [{ state: 'scheduled', startedAt: local(2026, 3, 4, 9, 30) }, en, 'Scheduled · Tomorrow, March 4, 2026 · 9:30 AM'],
    [{ state: 'ended', startedAt: local(2026, 3, 2, 9, 30) }, { ...en, syncedFrom: 'Desk PC' }, 'Monday, March 2, 2026 · 9:30 AM · From Desk PC'],
  ])('%o reads %s', (meeting, facts, text) => {
    expect(eyebrowText(meeting, facts)).toBe(text);
  });
});

describe('more actions', () => {
  const facts: MoreActionsFacts = {
    state: 'ended',
    hasAudio: true,
    keepAudio: false,
    retentionOn: true,
    screenshotCount: 1,
    segmentCount: 4,
    syncOn: true,
  };
  const noop = () => {};
  const handlers = {
    openAudioFolder: noop,
    toggleKeepAudio: noop,
    deleteAudio: noop,
    openMediaFolder: noop,
    regenerateChapters: noop,
    sendToOtherComputers: noop,
  };
  const labels = (f: Partial<MoreActionsFacts>) => moreActionsItems({ ...facts, ...f }, handlers).map((i) => i.label + (i.disabled ? ' (off)' : ''));

  it.each([
    [{}, ['Open audio folder', 'Keep audio recording', 'Delete audio recording', 'Open media folder', 'Regenerate chapters', 'Send to your other computers']],
    [{ retentionOn: false }, ['Open audio folder', 'Delete audio recording', 'Open media folder', 'Regenerate chapters', 'Send to your other computers']],
    [{ retentionOn: false, keepAudio: true, hasAudio: false }, ['Open audio folder (off)', 'Stop keeping audio recording', 'Delete audio recording (off)', 'Open media folder', 'Regenerate chapters', 'Send to your other computers']],
    [{ state: 'processing', screenshotCount: 0, syncOn: true }, ['Open audio folder', 'Keep audio recording', 'Delete audio recording']],
    [{ syncOn: false, segmentCount: 0 }, ['Open audio folder', 'Keep audio recording', 'Delete audio recording', 'Open media folder']],
  ])('%o lists %o', (f, expected) => expect(labels(f)).toEqual(expected));

  it('asks before regenerating chapters', () => {
    expect(moreActionsItems(facts, handlers).find((i) => i.label === 'Regenerate chapters')?.confirmLabel).toBe('Click to confirm');
  });

  it.each([
    ['refused', 'refused'],
    [new Error('offline'), 'offline'],
    [' ', SYNC_FAILED],
    [null, SYNC_FAILED],
  ])('a failed send %o reads %s', (error, body) => expect(syncFailureBody(error)).toBe(body));
});

describe('split', () => {
  it('tells both halves as clock times and lengths', () => {
    const start = local(2026, 3, 3, 9, 0);
    const b = splitBreakdown(start, 3600, 1500, 'en-US');
    expect(splitHalvesText(b)).toBe('9:00 AM – 9:25 AM (25m) + 9:25 AM – 10:00 AM (35m)');
  });
});

describe('meeting header', () => {
  const open = async (answers: Record<string, Answer>) => {
    const page = meetingPage(answers);
    const onDelete = vi.fn();
    render(page.wrap(<MeetingView meetingId="m1" onDelete={onDelete} onSelectSpeaker={() => {}} />));
    await act(flush);
    return { page, onDelete };
  };
  const title = () => screen.getByRole('textbox', { name: 'Edit title' });

  it('a failed title save puts the old title back with "Couldn\'t save title"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let refuse: (e: unknown) => void = () => {};
    const { page } = await open(
      endedMeetingAnswers(meetingRow({ title: 'Old' }), {
        db_update_meeting_title: () => new Promise((_, reject) => (refuse = reject)),
      }),
    );
    fireEvent.focus(title());
    title().textContent = 'New name';
    fireEvent.blur(title());
    await act(flush);
    expect(page.callsOf('db_update_meeting_title')[0]).toEqual({ id: 'm1', title: 'New name' });
    expect(page.client.getQueryData<{ meeting: { title: string } }>(['meetingChrome', 'm1'])?.meeting.title).toBe('New name');
    await act(async () => {
      refuse(new Error('database is locked'));
      await flush();
    });
    expect(page.client.getQueryData<{ meeting: { title: string } }>(['meetingChrome', 'm1'])?.meeting.title).toBe('Old');
    expect(title().textContent).toBe('Old');
    expect(toasts()).toEqual([['error', "Couldn't save title", 'database is locked']]);
  });

  it.each([
    ['kept audio', { audio_has_audio: true }, true],
    ['kept lines', { audio_has_audio: false, db_fetch_segments: [{ id: 's1', meetingId: 'm1', source: 'system', text: 'Kept.', startTime: 0, endTime: 2 }] }, true],
    ['kept nothing', { audio_has_audio: false }, false],
  ])('a failed meeting that %s offers the exports', async (_, over, offered) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useAudioAvailabilityStore.setState({ known: {} });
    await open(endedMeetingAnswers(meetingRow({ state: 'failed', endedAt: null }), over));
    expect(!!screen.queryByRole('button', { name: 'Export recording' })).toBe(offered);
    expect(!!screen.queryByRole('button', { name: 'Send to' })).toBe(offered);
  });

  it.each([
    ['an interrupted import', { state: 'failed', contentKind: 'import', sourceFilename: 'board call.wav' }, true],
    ['a finished import', { state: 'ended', contentKind: 'import', sourceFilename: 'board call.wav' }, false],
    ['a failed recording', { state: 'failed', contentKind: 'meeting' }, false],
  ])('%s says whether it was interrupted', async (_, over, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(endedMeetingAnswers(meetingRow({ endedAt: null, ...over })));
    const banner = screen.queryByTestId('import-interrupted');
    expect(!!banner).toBe(shown);
    if (banner)
      expect(banner.textContent).toBe('Import interruptedvorma stopped before the end of board call.wav: this is what it had transcribed.Retry');
  });

  it("an interrupted import's Retry runs it again, and a refusal is a notice", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let answer: Answer = null;
    const { page } = await open(
      endedMeetingAnswers(meetingRow({ state: 'failed', endedAt: null, contentKind: 'import', sourceFilename: 'a.wav' }), {
        engine_retry_import: () => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)),
      }),
    );
    fireEvent.click(screen.getByTestId('import-retry'));
    await act(flush);
    expect(page.callsOf('engine_retry_import')).toEqual([{ id: 'm1' }]);
    expect(toasts()).toEqual([]);
    answer = new Error('Failed to retry the import: /home/me/a.wav is no longer there');
    fireEvent.click(screen.getByTestId('import-retry'));
    await act(flush);
    expect(toasts()).toEqual([['error', "Couldn't retry the import", 'Failed to retry the import: /home/me/a.wav is no longer there']]);
  });

  it('delete needs a second press and then leaves the meeting', async () => {
    const { page, onDelete } = await open(endedMeetingAnswers(meetingRow(), { db_delete_meeting: null }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete recording' }));
    expect(page.callsOf('db_delete_meeting')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: /Delete\?/ }));
    await act(flush);
    expect(page.callsOf('db_delete_meeting')[0]).toEqual({ id: 'm1' });
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it('a live meeting has capture controls and neither delete nor more actions', async () => {
    // jsdom has no canvas: the level meter simply draws nothing.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const { useEngineStore } = await import('../../../stores/engineStore');
    useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'm1' });
    await open(endedMeetingAnswers(meetingRow({ state: 'recording' })));
    expect(screen.getByTestId('capture-controls')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Mute microphone' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Delete recording' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'More actions' })).toBeNull();
    useEngineStore.setState({ isSessionActive: false, activeMeetingId: null });
  });

  it('a split shows its banner, and the refusal of this build is logged and drops it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page, onDelete } = await open(endedMeetingAnswers());
    // The timeline's entry point reaches the frame through the player bar's onSplitAt;
    // the same line again takes the request back.
    await act(async () => splitProbe.onSplitAt?.('s1', 1500));
    await act(async () => splitProbe.onSplitAt?.('s1', 1500));
    expect(screen.queryByTestId('split-banner')).toBeNull();
    await act(async () => splitProbe.onSplitAt?.('s1', 1500));
    expect(screen.getByTestId('split-banner').textContent).toContain('Split into two recordings?');
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    expect(screen.getByRole('button', { name: 'Splitting…' })).toHaveProperty('disabled', true);
    await act(flush);
    expect(page.callsOf('db_split_meeting')[0]).toEqual({ meetingId: 'm1', segmentId: 's1' });
    expect(log).toHaveBeenCalledWith('[useMeetingSplit] failed:', 'db_split_meeting is not available in this build yet');
    expect(screen.queryByTestId('split-banner')).toBeNull();
    expect(onDelete).not.toHaveBeenCalled();
  });

  it('the more actions menu runs its entries; a failure is only logged', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = await open(endedMeetingAnswers(meetingRow(), { db_get_meeting_chrome: chromeOf(meetingRow(), { screenshots: [{ id: 'x', meetingId: 'm1', startTime: 0 }] }) }));
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open media folder' }));
    await act(flush);
    expect(page.callsOf('media_open_folder')[0]).toEqual({ meetingId: 'm1' });
    expect(log).toHaveBeenCalledWith('[MeetingView] openMediaFolder failed:', 'media_open_folder is not available in this build yet');
  });
});

const splitProbe: { onSplitAt?: (segmentId: string, seconds: number) => void } = {};
vi.mock('../player/PlayerBar', async (importOriginal) => {
  const original = await importOriginal<typeof import('../player/PlayerBar')>();
  return {
    ...original,
    PlayerBar: (props: { onSplitAt(segmentId: string, seconds: number): void }) => {
      splitProbe.onSplitAt = props.onSplitAt;
      return null;
    },
  };
});
