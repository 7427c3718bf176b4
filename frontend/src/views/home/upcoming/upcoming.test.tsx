import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { deferred, flush, homePage } from '../testing/homePage';
import { ScheduleDialog } from './ScheduleDialog';
import { UpcomingSettingsPopover } from './UpcomingSettingsPopover';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const scheduleButton = () => screen.getByRole('button', { name: /^Schedul/ }) as HTMLButtonElement;

function drawDialog(answers: Parameters<typeof homePage>[0] = {}) {
  const page = homePage(answers);
  const onClose = vi.fn();
  const result = page.render(<ScheduleDialog open onClose={onClose} />);
  return { ...page, ...result, onClose };
}

describe('schedule dialog', () => {
  it('starts at the next quarter hour with a focused, empty title', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 3, 10, 14, 30));
    drawDialog();
    expect(field('Date').value).toBe('2026-03-03');
    expect(field('Time').value).toBe('10:15');
    expect(document.activeElement).toBe(field('Title'));
    expect(screen.getByText('30m')).toBeTruthy();
  });

  it.each([
    ['ftp://files.example.com/x', 'Use a https:// or http:// link.'],
    ['standup', "That doesn't look like a valid link."],
  ])('refuses the link %s', (link, message) => {
    drawDialog();
    fireEvent.change(screen.getByPlaceholderText(/^https:/), { target: { value: link } });
    expect(screen.getByText(message)).toBeTruthy();
    expect(scheduleButton().disabled).toBe(true);
  });

  it('blocks a time in the past, rechecked as the clock moves', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 2, 3, 10, 14, 30));
    drawDialog();
    expect(screen.queryByText('Scheduled time is in the past.')).toBeNull();
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText('Scheduled time is in the past.')).toBeTruthy();
    expect(scheduleButton().disabled).toBe(true);
  });

  it('sends the trimmed fields, reads "Scheduling…" meanwhile and closes on success', async () => {
    const answer = deferred();
    const page = drawDialog({ db_create_manual_meeting: answer.promise });
    fireEvent.change(field('Title'), { target: { value: '  Planning ' } });
    fireEvent.change(field('Date'), { target: { value: '2099-05-04' } });
    fireEvent.change(field('Time'), { target: { value: '09:30' } });
    fireEvent.change(screen.getByPlaceholderText(/^https:/), { target: { value: ' https://zoom.us/j/1 ' } });
    fireEvent.click(scheduleButton());
    expect(scheduleButton().textContent).toBe('Scheduling…');
    expect(page.callsOf('db_create_manual_meeting')).toEqual([
      { title: 'Planning', startedAt: new Date(2099, 4, 4, 9, 30).getTime() / 1000, durationMinutes: 30, notes: null, meetingUrl: 'https://zoom.us/j/1' },
    ]);
    await act(async () => answer.resolve('new-id'));
    expect(page.onClose).toHaveBeenCalled();
  });

  it('stays open with its fields when creating fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = drawDialog({ db_create_manual_meeting: new Error('disk full') });
    fireEvent.change(field('Title'), { target: { value: '' } });
    fireEvent.click(scheduleButton());
    await act(flush);
    expect(page.callsOf('db_create_manual_meeting')[0]).toMatchObject({ title: '', meetingUrl: null });
    expect(page.onClose).not.toHaveBeenCalled();
    expect(scheduleButton().textContent).toBe('Schedule');
    expect(error).toHaveBeenCalledWith('[CreateMeetingModal] failed to create meeting:', expect.any(Error));
  });

  it('closes on Escape and resets its fields on the next opening', () => {
    const page = homePage();
    const onClose = vi.fn();
    const { rerender } = page.render(<ScheduleDialog open onClose={onClose} />);
    fireEvent.change(field('Title'), { target: { value: 'Draft' } });
    fireEvent.keyDown(field('Title'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
    rerender(<ScheduleDialog open={false} onClose={onClose} />);
    rerender(<ScheduleDialog open onClose={onClose} />);
    expect(field('Title').value).toBe('');
  });
});

describe('upcoming settings popover', () => {
  function drawPopover(calendar: Record<string, unknown>) {
    const page = homePage({}, { calendar });
    const update = vi.fn();
    useSettingsStore.setState({ update });
    const anchor = { current: document.body };
    const onClose = vi.fn();
    page.render(<UpcomingSettingsPopover anchor={anchor} open onClose={onClose} />);
    return { update, onClose };
  }
  const pressed = () => screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent);

  it('shows the stored choices, a limit of 7 as "8"', () => {
    drawPopover({ upcomingWindow: 'threeDays', upcomingDisplayLimit: 7 });
    expect(pressed()).toEqual(['3d', '8']);
  });

  it('sends each choice under calendar', () => {
    const { update } = drawPopover({});
    fireEvent.click(screen.getByText('+ 1d'));
    fireEvent.click(screen.getByText('5'));
    fireEvent.click(screen.getByRole('switch'));
    expect(update.mock.calls.map((c) => c[0])).toEqual([
      { calendar: { upcomingWindow: 'todayAndTomorrow' } },
      { calendar: { upcomingDisplayLimit: 5 } },
      { calendar: { visibility: { hideWithoutConferencingLink: true } } },
    ]);
  });

  it('"All" sends no limit and "More in Calendar settings" leaves for the tab', () => {
    const { update, onClose } = drawPopover({ upcomingDisplayLimit: 3 });
    fireEvent.click(screen.getByText('All'));
    expect(update).toHaveBeenCalledWith({ calendar: { upcomingDisplayLimit: null } });
    fireEvent.click(screen.getByText('More in Calendar settings'));
    expect(onClose).toHaveBeenCalled();
    expect(useNavigationStore.getState().view).toEqual({ kind: 'settings', tab: 'Calendar' });
  });
});
