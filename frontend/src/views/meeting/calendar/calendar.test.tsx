import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useToastStore } from '../../../stores/toastStore';
import { meetingRow } from '../testing/fixtures';
import { type Answer, flush, meetingPage, pending } from '../testing/meetingPage';
import type { MeetingRow } from '../types';
import { CalendarLinkChip } from './CalendarLinkChip';
import { CopyCallLinkChip, joinable, ScheduledJoinChip } from './CallChips';
import { fullStart, startFromRecording } from './linkWording';
import { showsLinkChip } from './useCalendarLink';

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
const start = local(2026, 3, 3, 9, 0);
const toasts = () => useToastStore.getState().toasts;
const toastOf = (title: string) => toasts().find((t) => t.title === title);

beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('when the chips show', () => {
  it.each([
    [{ state: 'ended' }, 0, false],
    [{ state: 'ended' }, 2, true],
    [{ state: 'ended', calendarEventId: 'e1' }, 0, true],
    [{ state: 'scheduled', calendarEventId: 'e1' }, 0, false],
    [{ state: 'ended', contentKind: 'import' }, 3, false],
    [{ state: 'ended', contentKind: 'import', calendarEventId: 'e1' }, 0, true],
  ])('link chip for %o with %i candidates: %s', (m, count, shown) => {
    expect(showsLinkChip(meetingRow(m), count)).toBe(shown);
  });

  it.each([
    [{ state: 'scheduled', meetingUrl: 'https://call', startedAt: start, endedAt: null }, start + 3599, true],
    [{ state: 'scheduled', meetingUrl: 'https://call', startedAt: start, endedAt: null }, start + 3600, false],
    [{ state: 'scheduled', meetingUrl: 'https://call', startedAt: start, endedAt: start + 7200 }, start + 5000, true],
    [{ state: 'scheduled', meetingUrl: null, startedAt: start, endedAt: null }, start, false],
    [{ state: 'ended', meetingUrl: 'https://call', startedAt: start, endedAt: null }, start, false],
  ])('join chip for %o at %i: %s', (m, now, shown) => {
    expect(joinable(meetingRow(m as Partial<MeetingRow>), now)).toBe(shown);
  });

  it('a candidate on the recording’s own day shows only its clock time', () => {
    expect(startFromRecording(local(2026, 3, 3, 14, 0), start, 'en-US')).toBe('2:00 PM');
    expect(startFromRecording(local(2026, 3, 4, 14, 0), start, 'en-US')).toBe('Wednesday, March 4, 2026 · 2:00 PM');
    expect(fullStart(start, 'en-US')).toBe('Tuesday, March 3, 2026 · 9:00 AM');
  });
});

describe('calendar link chip', () => {
  const candidate = (over: Record<string, unknown> = {}) => ({
    id: 'sched1',
    title: 'Design review',
    startsAt: local(2026, 3, 3, 9, 0),
    holderStartedAt: null,
    eventKey: null,
    ...over,
  });
  const mount = async (meeting: MeetingRow, answers: Record<string, Answer>) => {
    const page = meetingPage(answers);
    render(page.wrap(<CalendarLinkChip meeting={meeting} />));
    await act(flush);
    return page;
  };
  const openChip = (label: string) => fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${label}$`) }));

  it('a recording without a link shows no chip while the candidates are refused in this build', async () => {
    const page = await mount(meetingRow({ startedAt: start }), {});
    expect(page.callsOf('db_fetch_link_candidates')).toHaveLength(1);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('unlinking reports the refusal of this build as "Couldn\'t unlink"', async () => {
    const page = await mount(meetingRow({ startedAt: start, calendarEventId: 'e1', recurringSeriesId: 's1' }), {});
    openChip('Linked');
    const card = screen.getByRole('region', { name: 'Calendar link' });
    expect(card.textContent).toContain('Part of a recurring series');
    fireEvent.click(screen.getByRole('button', { name: /Unlink event/ }));
    expect(screen.queryByRole('region', { name: 'Calendar link' })).toBeNull();
    await act(flush);
    expect(page.callsOf('calendar_unlink_meeting')[0]).toEqual({ meetingId: 'm1' });
    expect(toastOf("Couldn't unlink")).toMatchObject({ level: 'error', message: pending('calendar_unlink_meeting'), key: 'calendar-link-m1' });
  });

  it('links to a free candidate and offers Undo', async () => {
    const page = await mount(meetingRow({ startedAt: start }), {
      db_fetch_link_candidates: [candidate()],
      calendar_link_meeting: true,
      calendar_undo_link_change: null,
    });
    openChip('Link');
    expect(screen.getByText('Link to')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Design review/ }));
    await act(flush);
    expect(page.callsOf('calendar_link_meeting')[0]).toEqual({ meetingId: 'm1', scheduledMeetingId: 'sched1' });
    const toast = toastOf('Linked to the calendar event')!;
    expect(toast.message).toBe("The recording adopted the event's title.");
    act(() => toast.actions[0]!.action());
    await act(flush);
    expect(page.callsOf('calendar_undo_link_change')).toHaveLength(1);
  });

  it('a candidate held by another recording names it and moves the link', async () => {
    const eventKey = { source: 'google', connectionId: 'c', calendarId: 'cal', eventId: 'ev' };
    const page = await mount(meetingRow({ startedAt: start, calendarEventId: 'e0' }), {
      db_fetch_link_candidates: [candidate({ holderStartedAt: local(2026, 3, 3, 11, 30), eventKey })],
      calendar_move_link: null,
    });
    openChip('Linked');
    expect(screen.getByText('Switch to')).toBeTruthy();
    const row = screen.getByRole('button', { name: /Design review/ });
    expect(row.textContent).toMatch(/ · Moves the link from the recording at 11:30/);
    fireEvent.click(row);
    await act(flush);
    expect(page.callsOf('calendar_move_link')[0]).toEqual({ meetingId: 'm1', holderId: 'sched1', eventKey });
    expect(toastOf('Moved the calendar link')?.message).toMatch(/^The recording at 11:30.* is no longer linked\.$/);
  });

  it('an undo that fails while still pending offers Retry; otherwise it shows the error', async () => {
    let stillPending = true;
    const page = await mount(meetingRow({ startedAt: start, calendarEventId: 'e1' }), {
      calendar_unlink_meeting: null,
      calendar_undo_link_change: new Error('calendar offline'),
      calendar_has_pending_undo: () => stillPending,
    });
    openChip('Linked');
    fireEvent.click(screen.getByRole('button', { name: /Unlink event/ }));
    await act(flush);
    act(() => toastOf('Unlinked from the calendar event')!.actions[0]!.action());
    await act(flush);
    const retry = toastOf("Couldn't undo")!;
    expect(retry.message).toBe("The change couldn't be reversed.");
    expect(retry.actions.map((a) => a.label)).toEqual(['Retry']);
    expect(toastOf('Unlinked from the calendar event')).toBeUndefined();
    stillPending = false;
    act(() => retry.actions[0]!.action());
    await act(flush);
    expect(page.callsOf('calendar_undo_link_change')).toHaveLength(2);
    expect(toastOf("Couldn't undo")).toMatchObject({ message: 'calendar offline', actions: [] });
  });
});

describe('call chips', () => {
  it('copy call link reports the refusal of this build; absent for a scheduled meeting or without a link', async () => {
    const page = meetingPage({});
    const view = render(page.wrap(<CopyCallLinkChip meeting={meetingRow({ meetingUrl: 'https://call' })} />));
    fireEvent.click(screen.getByRole('button', { name: 'Copy call link' }));
    await act(flush);
    expect(toastOf("Couldn't copy the call link")?.message).toBe(pending('calendar_copy_join_link'));
    view.rerender(page.wrap(<CopyCallLinkChip meeting={meetingRow({ meetingUrl: 'https://call', state: 'scheduled' })} />));
    expect(screen.queryByRole('button')).toBeNull();
    view.rerender(page.wrap(<CopyCallLinkChip meeting={meetingRow({ meetingUrl: null })} />));
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('join and record is disabled during a recording and logs a refusal', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = meetingPage({});
    const scheduled = meetingRow({ state: 'scheduled', meetingUrl: 'https://call', startedAt: Date.now() / 1000 + 600, endedAt: null });
    const view = render(page.wrap(<ScheduledJoinChip meeting={scheduled} sessionActive />));
    expect(screen.getByRole('button', { name: 'Join and record' })).toHaveProperty('disabled', true);
    view.rerender(page.wrap(<ScheduledJoinChip meeting={scheduled} sessionActive={false} />));
    fireEvent.click(screen.getByRole('button', { name: 'Join and record' }));
    await act(flush);
    expect(page.callsOf('calendar_join_and_record')[0]).toEqual({ meetingId: 'm1' });
    expect(log).toHaveBeenCalledWith('[ScheduledJoinChip] joinAndRecord failed:', pending('calendar_join_and_record'));
  });
});
