import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { flush, renderInPage } from '../../meeting/testing/meetingPage';
import type { Settings } from '../../../stores/settingsStore';
import { NotificationsTab } from '../tabs/NotificationsTab';

afterEach(cleanup);

const notifications = (over: Record<string, unknown> = {}) => ({
  enabled: true,
  position: 'topRight',
  displayDurationMs: 5000,
  suppressDuringMeeting: false,
  meetingStartingLeadSecs: 60,
  types: { 'recording.started': true, 'meeting.starting': false, 'agent.proposal': true },
  ...over,
});

async function open(settings: Settings) {
  const update = vi.fn();
  const page = renderInPage(<NotificationsTab settings={settings} update={update} reset={() => {}} />, {});
  await act(flush);
  return { page, update };
}

const group = (name: string) => screen.getByRole('group', { name });

describe('notifications tab', () => {
  it('turns the meeting-starting kind on with its lead time in one write', async () => {
    const { update } = await open({ notifications: notifications() });
    const select = within(group('Meeting starting')).getByRole('combobox');
    expect(select.textContent).toBe('Off');
    fireEvent.click(select);
    fireEvent.click(screen.getByRole('option', { name: '2 minutes before' }));
    expect(update).toHaveBeenCalledWith({ notifications: { types: { 'meeting.starting': true }, meetingStartingLeadSecs: 120 } });
  });

  it('writes only the toggled kind and the chosen corner', async () => {
    const { update } = await open({ notifications: notifications() });
    fireEvent.click(screen.getByRole('switch', { name: 'Recording started' }));
    expect(update).toHaveBeenLastCalledWith({ notifications: { types: { 'recording.started': false } } });
    expect(screen.getByRole('radio', { name: 'Top right' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('radio', { name: 'Bottom left' }));
    expect(update).toHaveBeenLastCalledWith({ notifications: { position: 'bottomLeft' } });
  });

  it('disables every other control while notifications are off, keeping their values', async () => {
    await open({ notifications: notifications({ enabled: false, position: 'bottomRight' }) });
    expect(screen.getByRole('switch', { name: 'Allow notifications' })).toHaveProperty('disabled', false);
    for (const corner of screen.getAllByRole('radio')) expect(corner).toHaveProperty('disabled', true);
    expect(screen.getByRole('radio', { name: 'Bottom right' }).getAttribute('aria-checked')).toBe('true');
    for (const select of screen.getAllByRole('combobox')) expect(select).toHaveProperty('disabled', true);
    const kinds = screen.getAllByRole('switch').filter((s) => s.getAttribute('aria-label') !== 'Allow notifications');
    expect(kinds.length).toBeGreaterThan(5);
    for (const s of kinds) expect(s).toHaveProperty('disabled', true);
    expect(screen.getByRole('switch', { name: 'Recording started' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByRole('button', { name: 'Show' })).toHaveProperty('disabled', true);
  });

  it('lists the assistant kind only while the assistant is on', async () => {
    await open({ notifications: notifications() });
    expect(screen.queryByRole('switch', { name: 'Assistant next steps' })).toBeNull();
    cleanup();
    await open({ notifications: notifications(), experimental: { assistant: true } });
    expect(screen.getByRole('switch', { name: 'Assistant next steps' })).toBeTruthy();
  });

  it('logs a test notification that could not be shown', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = await open({ notifications: notifications() });
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    await act(flush);
    expect(page.callsOf('notification_show_test')).toEqual([{}]);
    expect(String(error.mock.calls.at(-1)?.[0])).toContain('[NotificationsTab]');
    expect(screen.queryByRole('alert')).toBeNull();
    error.mockRestore();
  });
});
