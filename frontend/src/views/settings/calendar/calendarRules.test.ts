// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  connectionStatus,
  mergeSelection,
  readConnections,
  scanNotice,
  sinceText,
  toggleSource,
  upcomingWindowOf,
  type CalendarConnection,
} from './calendarRules';
import { failureText } from './failureText';

const NOW = 1_000_000;
const connection = (over: Partial<CalendarConnection>): CalendarConnection => ({
  id: 'c1',
  providerKind: 'google',
  accountLabel: 'ada@example.org',
  state: 'healthy',
  lastError: null,
  lastSyncedAt: null,
  ...over,
});
const admin = { kind: 'adminApprovalRequired', message: 'Your IT admin may need to approve vorma first.' };

describe('calendar status lines', () => {
  it.each([
    ['token expired', { state: 'tokenExpired' }, 'Reconnect needed', 'error'],
    ['revoked, even with a last error', { state: 'revoked', lastError: { kind: 'connectionRevoked', message: 'Access revoked.' } }, 'Reconnect needed', 'error'],
    ['revoked awaiting admin approval', { state: 'revoked', lastError: admin }, admin.message, 'error'],
    ['rate limited', { state: 'rateLimited', lastSyncedAt: NOW - 10 }, 'Paused, resuming shortly', 'warn'],
    ['unreachable', { state: 'unavailable' }, 'Provider unreachable', 'warn'],
    ['unreachable awaiting admin approval', { state: 'unavailable', lastError: admin }, admin.message, 'error'],
    ['healthy with a last error', { lastError: { kind: 'fetchFailed', message: "Couldn't read events." }, lastSyncedAt: NOW }, "Couldn't read events.", 'error'],
    ['synced a moment ago', { lastSyncedAt: NOW - 4 }, 'Last synced just now', 'muted'],
    ['synced 5 s ago', { lastSyncedAt: NOW - 5 }, 'Last synced 5s ago', 'muted'],
    ['never synced', {}, 'Never synced', 'muted'],
  ])('%s', (_name, over, text, tone) => {
    expect(connectionStatus(connection(over as Partial<CalendarConnection>), NOW)).toEqual({ text, tone });
  });

  it.each([
    [0, 'just now'],
    [4.9, 'just now'],
    [5, '5s ago'],
    [59.9, '59s ago'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86_399, '23h ago'],
    [86_400, '1d ago'],
    [10 * 86_400 + 5, '10d ago'],
    // A clock that went back reads as now.
    [-30, 'just now'],
  ])('%d s reads %s', (elapsed, text) => {
    expect(sinceText(elapsed)).toBe(text);
  });

  it('reads connections, skipping rows without an id', () => {
    expect(
      readConnections([
        { id: 'a', providerKind: 'microsoft', accountLabel: 'Work', state: 'revoked', lastError: admin, lastSyncedAt: 12 },
        { providerKind: 'google' },
        null,
      ]),
    ).toEqual([{ id: 'a', providerKind: 'microsoft', accountLabel: 'Work', state: 'revoked', lastError: admin, lastSyncedAt: 12 }]);
    expect(readConnections(null)).toEqual([]);
  });
});

describe('calendar choices', () => {
  it('keeps the shown selection for calendars a new list still holds', () => {
    const cal = (calendarId: string, isSelected: boolean) => ({ calendarId, label: null, isPrimary: false, isSelected });
    expect(mergeSelection([cal('a', true), cal('b', false), cal('c', true)], [cal('a', false), cal('b', true), cal('gone', true)])).toEqual([
      cal('a', false),
      cal('b', true),
      cal('c', true),
    ]);
    expect(mergeSelection([cal('a', true)], null)).toEqual([cal('a', true)]);
  });

  const LISTED = ['meet', 'zoom', 'teams'];
  it.each([
    ['switching one off', ['meet', 'zoom', 'teams'], 'meet', false, ['zoom', 'teams']],
    ['the last one off stores every source', ['zoom'], 'zoom', false, null],
    ['one back on, in the listed order', ['teams'], 'meet', true, ['meet', 'teams']],
    ['a stored source the back end no longer lists is kept', ['webex'], 'zoom', true, ['zoom', 'webex']],
  ])('%s', (_name, current, id, on, next) => {
    expect(toggleSource(current, LISTED, id, on)).toEqual(next);
  });

  it.each([
    ['today', 'today'],
    ['threeDays', 'threeDays'],
    [undefined, 'sevenDays'],
    ['fortnight', 'sevenDays'],
  ])('upcoming window %s reads %s', (stored, shown) => {
    expect(upcomingWindowOf(stored)).toBe(shown);
  });
});

describe('excluded attendee notice', () => {
  const people = (...labels: (string | null)[]) => labels.map((label) => ({ label }));
  it.each([
    ['nothing', [], 0, null],
    ['one person', people('Room 1'), 0, ['1 person matches: Room 1']],
    ['an unnamed person and attendee rows', people('Ada', null), 3, ['2 people match: Ada, (unnamed)', 'Also 3 attendee records from past meetings will be removed.']],
    ['one attendee row beside a person', people('Ada'), 1, ['1 person matches: Ada', 'Also 1 attendee record from past meetings will be removed.']],
    ['three people by name', people('A', 'B', 'C'), 0, ['3 people match: A, B, C']],
    ['four people: three names and one more', people('A', 'B', 'C', 'D'), 0, ['4 people match: A, B, C, and 1 more']],
    ['six people', people('A', 'B', 'C', 'D', 'E', 'F'), 0, ['6 people match: A, B, C, and 3 more']],
    ['attendee rows only', [], 5, ['5 attendee records match from past meetings.']],
    ['one attendee row only', [], 1, ['1 attendee record matches from past meetings.']],
  ])('%s', (_name, speakers, attendeeRowCount, lines) => {
    expect(scanNotice({ speakers, attendeeRowCount })).toEqual(lines);
  });

  it.each([
    ['Failed to connect: timeout', 'Failed to connect: timeout'],
    [new Error('Consent was refused.'), 'Consent was refused.'],
    ['', "Couldn't connect."],
    [null, "Couldn't connect."],
    [{ code: 3 }, "Couldn't connect."],
  ])('a failure %o shows %s', (error, text) => {
    expect(failureText(error, "Couldn't connect.")).toBe(text);
  });
});
