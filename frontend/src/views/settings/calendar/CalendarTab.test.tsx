import { StrictMode } from 'react';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Settings } from '../../../stores/settingsStore';
import { useUserSpeakerStore } from '../../meeting/speakers/stores';
import { deferred, flush, meetingPage, refusal, type Answers } from '../../meeting/testing/meetingPage';
import { CalendarTab } from '../tabs/CalendarTab';
import { CONNECT_BUSY_MS } from './AccountsSection';

const GOOGLE = { id: 'c1', providerKind: 'google', accountLabel: 'ada@example.org', state: 'healthy', lastError: null, lastSyncedAt: null };
const OUTLOOK = {
  id: 'c2',
  providerKind: 'microsoft',
  accountLabel: 'ada@work.example',
  state: 'revoked',
  lastError: { kind: 'adminApprovalRequired', message: 'Your IT admin may need to approve vorma first.' },
  lastSyncedAt: null,
};
const CALENDARS = [
  { calendarId: 'ada@example.org', label: 'Ada', isPrimary: true, isSelected: true },
  { calendarId: 'team', label: null, isPrimary: false, isSelected: false },
];

const BASE: Answers = {
  calendar_list_connections: [GOOGLE],
  calendar_list_conferencing_providers: ['meet', 'zoom', 'teams'],
  calendar_get_permission: 'unavailable',
  calendar_recheck_permission: 'unavailable',
  calendar_list_connection_calendars: CALENDARS,
  calendar_refresh_connection_calendars: CALENDARS,
  calendar_set_calendar_selected: null,
  calendar_scan_excluded: { speakers: [], attendeeRowCount: 0 },
  db_get_speaker_emails: [],
};

let update: ReturnType<typeof vi.fn>;
beforeEach(() => {
  update = vi.fn();
  useUserSpeakerStore.setState({ userSpeaker: { id: 'me', label: 'Ada', color: null }, loaded: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: false });
});

async function drawTab(answers: Answers = {}, settings: Settings = {}) {
  const page = meetingPage({ ...BASE, ...answers });
  const view = page.render(<CalendarTab settings={settings} update={update} reset={vi.fn()} />);
  await act(flush);
  return { page, view, redraw: (s: Settings) => view.rerender(<CalendarTab settings={s} update={update} reset={vi.fn()} />) };
}

const section = (title: string) => screen.getByRole('region', { name: title });
const toggle = (name: string) => screen.getByRole('switch', { name });

describe('Calendar tab accounts', () => {
  it('shows only the accounts section without a connection', async () => {
    await drawTab({ calendar_list_connections: [] });
    expect(screen.getByText('No calendar accounts connected.')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Visibility' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Add Google account' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add Outlook account Experimental' })).toBeTruthy();
  });

  it('lists each account with its status line and the right buttons', async () => {
    await drawTab({ calendar_list_connections: [GOOGLE, OUTLOOK] });
    const outlook = screen.getByTestId('calendar-connection-c2');
    expect(outlook.textContent).toContain('OutlookExperimental· ada@work.example');
    // Awaiting an administrator: its own message, and still "Reconnect".
    expect(within(outlook).getByTestId('calendar-connection-status').textContent).toBe('Your IT admin may need to approve vorma first.');
    expect(within(outlook).getByRole('button', { name: 'Reconnect' })).toBeTruthy();
    const google = screen.getByTestId('calendar-connection-c1');
    expect(within(google).getByTestId('calendar-connection-status').textContent).toBe('Never synced');
    expect(within(google).queryByRole('button', { name: 'Reconnect' })).toBeNull();
  });

  it('keeps a connect button busy for 4 s, then shows the failure beside the buttons', async () => {
    const connect = deferred();
    const { page } = await drawTab({ calendar_connect_oauth: connect.promise });
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Add Google account' }));
    const button = screen.getByRole('button', { name: 'Connecting…' });
    expect(button).toHaveProperty('disabled', true);
    expect(page.callsOf('calendar_connect_oauth')).toEqual([{ kind: 'google' }]);
    act(() => vi.advanceTimersByTime(CONNECT_BUSY_MS - 1));
    expect(button.textContent).toBe('Connecting…');
    act(() => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe('Add Google account');
    vi.useRealTimers();
    await act(async () => connect.reject(''));
    await act(flush);
    expect(screen.getByText("Couldn't connect.")).toBeTruthy();
  });

  it('reloads the accounts after a connect, and on every calendar status', async () => {
    const { page } = await drawTab({ calendar_connect_oauth: null });
    fireEvent.click(screen.getByRole('button', { name: 'Add Google account' }));
    await act(flush);
    expect(page.callsOf('calendar_list_connections')).toHaveLength(2);
    act(() => page.emit('calendar:status', null));
    await act(flush);
    expect(page.callsOf('calendar_list_connections')).toHaveLength(3);
  });

  it('shows a failed reconnect in its row', async () => {
    await drawTab({ calendar_list_connections: [OUTLOOK], calendar_reconnect_oauth: refusal('The consent page was closed.') });
    fireEvent.click(screen.getByRole('button', { name: 'Reconnect' }));
    await act(flush);
    expect(screen.getByTestId('calendar-connection-c2').textContent).toContain('The consent page was closed.');
  });
});

describe('Calendar tab calendars', () => {
  async function expand(answers: Answers = {}) {
    const drawn = await drawTab(answers);
    fireEvent.click(screen.getByRole('button', { name: 'Expand calendars' }));
    await act(flush);
    return drawn;
  }

  it('loads the stored list, refreshes it from the provider once, and names a calendar by its id without a label', async () => {
    const { page } = await expand();
    expect(page.callsOf('calendar_list_connection_calendars')).toEqual([{ connectionId: 'c1' }]);
    expect(page.callsOf('calendar_refresh_connection_calendars')).toEqual([{ connectionId: 'c1' }]);
    expect(toggle('Sync Ada').getAttribute('aria-checked')).toBe('true');
    expect(toggle('Sync team').getAttribute('aria-checked')).toBe('false');
    expect(screen.getByText('Primary')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Collapse calendars' })).toBeTruthy();
  });

  it('warns when the only selected calendar is switched off, and turns it back when that fails', async () => {
    const change = deferred();
    const { page } = await expand({ calendar_set_calendar_selected: change.promise });
    fireEvent.click(toggle('Sync Ada'));
    expect(toggle('Sync Ada').getAttribute('aria-checked')).toBe('false');
    expect(screen.getByText(/^No calendars selected\./)).toBeTruthy();
    // One change at a time.
    expect(toggle('Sync team')).toHaveProperty('disabled', true);
    await act(async () => change.reject('Failed to store the choice'));
    await act(flush);
    expect(toggle('Sync Ada').getAttribute('aria-checked')).toBe('true');
    expect(toggle('Sync team')).toHaveProperty('disabled', false);
    expect(page.callsOf('calendar_set_calendar_selected')).toEqual([{ connectionId: 'c1', calendarId: 'ada@example.org', selected: false }]);
  });

  it('keeps the choice on screen when a reloaded list still holds the calendar', async () => {
    const { page } = await expand({ calendar_set_calendar_selected: new Promise(() => {}) });
    fireEvent.click(toggle('Sync team'));
    act(() => page.emit('calendar:status', null));
    await act(flush);
    expect(page.callsOf('calendar_list_connection_calendars')).toHaveLength(2);
    expect(toggle('Sync team').getAttribute('aria-checked')).toBe('true');
  });

  it.each([
    ['an empty list', { calendar_list_connection_calendars: [], calendar_refresh_connection_calendars: [] }, 'No calendars found for this account.'],
    ['a failed load with no text', { calendar_list_connection_calendars: refusal(''), calendar_refresh_connection_calendars: new Promise(() => {}) }, "Couldn't load calendars."],
    ['a failed refresh with its text', { calendar_list_connection_calendars: [], calendar_refresh_connection_calendars: refusal('Google said no.') }, 'Google said no.'],
  ])('explains %s', async (_name, answers, text) => {
    await expand(answers);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows the list when drawn as the development build draws, mounting twice', async () => {
    const page = meetingPage(BASE);
    page.render(
      <StrictMode>
        <CalendarTab settings={{}} update={update} reset={vi.fn()} />
      </StrictMode>,
    );
    await act(flush);
    fireEvent.click(screen.getByRole('button', { name: 'Expand calendars' }));
    await act(flush);
    expect(toggle('Sync Ada').getAttribute('aria-checked')).toBe('true');
    expect(screen.queryByText('Loading calendars…')).toBeNull();
  });

  it('refreshes from the provider on "Refresh"', async () => {
    const { page } = await expand();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh calendar list' }));
    await act(flush);
    expect(page.callsOf('calendar_refresh_connection_calendars')).toHaveLength(2);
  });
});

describe('Calendar tab settings', () => {
  it('writes the plain calendar settings as partials', async () => {
    await drawTab({}, { autoLinkRecordingsToMeetings: true, calendar: { upcomingWindow: 'today', visibility: { hideWithoutConferencingLink: true, conferencingSources: null } } });
    fireEvent.click(toggle('Link to calendar events'));
    fireEvent.click(toggle('Ignore events without a conferencing link'));
    fireEvent.click(toggle('Restrict by conferencing source'));
    expect(update.mock.calls).toEqual([
      [{ autoLinkRecordingsToMeetings: false }],
      [{ calendar: { visibility: { hideWithoutConferencingLink: false } } }],
      [{ calendar: { visibility: { conferencingSources: ['meet', 'zoom', 'teams'] } } }],
    ]);
  });

  it('stores null when the last source is switched off, which turns the restriction off', async () => {
    const { redraw } = await drawTab({}, { calendar: { visibility: { conferencingSources: ['zoom'] } } });
    expect(toggle('Restrict by conferencing source').getAttribute('aria-checked')).toBe('true');
    expect(toggle('Show Google Meet events').getAttribute('aria-checked')).toBe('false');
    fireEvent.click(toggle('Show Zoom events'));
    expect(update).toHaveBeenLastCalledWith({ calendar: { visibility: { conferencingSources: null } } });
    redraw({ calendar: { visibility: { conferencingSources: null } } });
    expect(toggle('Restrict by conferencing source').getAttribute('aria-checked')).toBe('false');
    expect(screen.queryByRole('switch', { name: 'Show Zoom events' })).toBeNull();
  });

  it('offers no restriction when the back end lists no conferencing source', async () => {
    await drawTab({ calendar_list_conferencing_providers: [] });
    expect(screen.queryByRole('switch', { name: 'Restrict by conferencing source' })).toBeNull();
  });

  it("asks for the user's name first when there is no own speaker", async () => {
    useUserSpeakerStore.setState({ userSpeaker: null });
    await drawTab();
    expect(within(section('Your email addresses')).getByText(/^Add your name on the People page first/)).toBeTruthy();
  });

  it("edits the user's own addresses", async () => {
    const { page } = await drawTab({ db_get_speaker_emails: [{ email: 'ada@home.org' }] });
    expect(page.callsOf('db_get_speaker_emails')).toEqual([{ speakerId: 'me' }]);
    // The field draws once the accounts are in, then reads its list.
    await act(flush);
    expect(within(section('Your email addresses')).getByText('ada@home.org')).toBeTruthy();
  });
});

describe('Calendar tab excluded attendees', () => {
  const WITH = { calendar: { excludedAttendeePatterns: ['Room *'] } };

  it('adds and removes patterns as whole lists', async () => {
    await drawTab({}, WITH);
    const input = screen.getByRole('textbox', { name: 'Attendee patterns' });
    expect(input.getAttribute('placeholder')).toBe('Add another…');
    fireEvent.change(input, { target: { value: ' *@resource.example ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.change(input, { target: { value: 'room *' } });
    fireEvent.keyDown(input, { key: ',' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove pattern Room *' }));
    expect(update.mock.calls).toEqual([
      [{ calendar: { excludedAttendeePatterns: ['Room *', '*@resource.example'] } }],
      [{ calendar: { excludedAttendeePatterns: [] } }],
    ]);
  });

  it('scans on opening and on each change of the patterns, dropping an overtaken answer', async () => {
    const first = deferred();
    const answers = [first.promise, { speakers: [{ label: 'Room 1' }, { label: null }, { label: 'C' }, { label: 'D' }], attendeeRowCount: 2 }];
    const { page, redraw } = await drawTab({ calendar_scan_excluded: () => answers.shift() }, WITH);
    redraw({ calendar: { excludedAttendeePatterns: ['Room *', 'Desk ?'] } });
    await act(flush);
    await act(async () => first.resolve({ speakers: [], attendeeRowCount: 9 }));
    await act(flush);
    expect(page.callsOf('calendar_scan_excluded')).toEqual([{ patterns: ['Room *'] }, { patterns: ['Room *', 'Desk ?'] }]);
    expect(screen.getByTestId('excluded-notice').textContent).toContain(
      '4 people match: Room 1, (unnamed), C, and 1 moreAlso 2 attendee records from past meetings will be removed.',
    );
  });

  it('scans nothing without patterns', async () => {
    const { page } = await drawTab();
    expect(page.callsOf('calendar_scan_excluded')).toEqual([]);
    expect(screen.getByRole('textbox', { name: 'Attendee patterns' }).getAttribute('placeholder')).toBe('e.g. Meeting room 1');
  });

  it('deletes the matches and scans again; a failure says so', async () => {
    const scans = [{ speakers: [], attendeeRowCount: 3 }, { speakers: [], attendeeRowCount: 0 }];
    const { page } = await drawTab({ calendar_scan_excluded: () => scans.shift(), calendar_delete_excluded: null }, WITH);
    expect(screen.getByTestId('excluded-notice').textContent).toContain('3 attendee records match from past meetings.');
    fireEvent.click(screen.getByRole('button', { name: 'Delete and clean up' }));
    await act(flush);
    expect(page.callsOf('calendar_delete_excluded')).toEqual([{ patterns: ['Room *'] }]);
    expect(screen.queryByTestId('excluded-notice')).toBeNull();
    cleanup();

    await drawTab({ calendar_scan_excluded: { speakers: [], attendeeRowCount: 3 }, calendar_delete_excluded: refusal('locked') }, WITH);
    fireEvent.click(screen.getByRole('button', { name: 'Delete and clean up' }));
    await act(flush);
    expect(screen.getByText("Couldn't delete the matching entries. Please try again.")).toBeTruthy();
  });

  it('checks the patterns as they are when a clean-up ends after they changed', async () => {
    const clean = deferred();
    const { page, redraw } = await drawTab(
      { calendar_scan_excluded: ({ patterns }) => ({ speakers: [], attendeeRowCount: (patterns as string[]).length }), calendar_delete_excluded: clean.promise },
      WITH,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Delete and clean up' }));
    redraw({ calendar: { excludedAttendeePatterns: ['Room *', 'Desk ?'] } });
    await act(flush);
    await act(async () => clean.resolve(null));
    await act(flush);
    expect(page.callsOf('calendar_delete_excluded')).toEqual([{ patterns: ['Room *'] }]);
    expect(page.callsOf('calendar_scan_excluded').at(-1)).toEqual({ patterns: ['Room *', 'Desk ?'] });
    expect(screen.getByTestId('excluded-notice').textContent).toContain('2 attendee records match from past meetings.');
  });

  it('says when the check failed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await drawTab({ calendar_scan_excluded: refusal('Failed to scan') }, WITH);
    expect(screen.getByText("Couldn't check for matching people.")).toBeTruthy();
    error.mockRestore();
  });
});
