// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dateBucket } from '../../format/grouping';
import type { MeetingRow } from '../../query/lists';
import { joinState, canJoin, recordChoices } from '../../shell/recordOffer';
import { calendarIntegrationAvailable, isExperimentalProvider, isShownProvider, providerLabel, shownProviders } from '../../components/calendar/providers';
import { FEATURES } from '../../boot/features';
import { callServiceName } from './callServices';
import { mergeEligibility, type MergeCandidate } from './mergeEligibility';
import { filterNotice, firstViewReady, selectHomePage, upcomingStripState, type PageInputs } from './pageSelection';
import { rowMenuEntries } from './rowMenu';
import { groupRowMaybes, importBadge, importPercent, liveBadge, sourceLabel, statusDot, whenLine } from './rowRules';
import { localDateTimeSeconds } from '../../format/dates';
import { defaultStart, linkProblem } from './upcoming/schedule';
import { limitChoice, limitRows, readUpcomingSettings } from './upcoming/upcomingSettings';
import type { LiveSegment } from '../../stores/engineReducer';

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
const row = (fields: Partial<MeetingRow> & Record<string, unknown> = {}): MeetingRow => ({ id: 'm1', title: 'Weekly', speakers: [], tags: [], state: 'ended', ...fields });

describe('merge eligibility', () => {
  const H4 = 14_400;
  // Newest first: b starts `gap` seconds after a ends.
  const pair = (gap: number, between?: MergeCandidate): MergeCandidate[] => {
    const aEnd = 10_000;
    const list: MergeCandidate[] = [{ id: 'b', state: 'ended', startedAt: aEnd + gap, endedAt: aEnd + gap + 600, contentKind: 'meeting' }];
    if (between) list.push(between);
    list.push({ id: 'a', state: 'ended', startedAt: aEnd - 600, endedAt: aEnd, contentKind: 'meeting' });
    return list;
  };
  it.each([
    [H4, true],
    [H4 + 1, false],
  ])('a gap of %i s: mergeable %s', (gap, ok) => {
    const flags = mergeEligibility(pair(gap));
    expect(flags.get('b')).toEqual({ withPrevious: ok, withNext: false });
    expect(flags.get('a')).toEqual({ withPrevious: false, withNext: ok });
  });
  it.each([
    ['a file import', { contentKind: 'import' }],
    ['a phone recording', { source: 'imported' }],
  ])('%s between them breaks both neighbours', (_name, kind) => {
    const flags = mergeEligibility(pair(60, { id: 'i', state: 'ended', startedAt: 10_010, endedAt: 10_020, ...kind }));
    expect(flags.get('b')).toEqual({ withPrevious: false, withNext: false });
    expect(flags.get('a')).toEqual({ withPrevious: false, withNext: false });
    expect(flags.get('i')).toEqual({ withPrevious: false, withNext: false });
  });
  it('skips meetings that are not ended, and gives them no flags', () => {
    const list = pair(60);
    list.splice(1, 0, { id: 'live', state: 'recording', startedAt: 10_020, endedAt: null });
    const flags = mergeEligibility(list);
    expect(flags.has('live')).toBe(false);
    expect(flags.get('b')?.withPrevious).toBe(true);
  });
  it('needs the older neighbour to have an end', () => {
    const flags = mergeEligibility([
      { id: 'b', state: 'ended', startedAt: 100, endedAt: 200 },
      { id: 'a', state: 'ended', startedAt: 50, endedAt: null },
    ]);
    expect(flags.get('b')?.withPrevious).toBe(false);
  });
});

describe('date groups (weeks begin on Monday)', () => {
  const monday = at(2026, 3, 2, 12); // Monday 2 March 2026
  it.each([
    [at(2026, 3, 2, 8), 'Today'],
    [at(2026, 3, 1, 20), 'Yesterday'],
    [at(2026, 2, 28, 10), 'Last week'],
    [at(2026, 2, 23, 0), 'Last week'],
  ])('%s on a Monday is under %s', (t, label) => expect(dateBucket(t, monday, 'en-US')).toBe(label));
  it('a Wednesday sees its Monday under "Earlier this week"', () =>
    expect(dateBucket(at(2026, 3, 2, 9), at(2026, 3, 4, 12), 'en-US')).toBe('Earlier this week'));
});

describe('join state', () => {
  const now = 100_000;
  const scheduled = { state: 'scheduled', meetingUrl: 'https://zoom.us/j/1', endedAt: null };
  it.each([
    ['started 59 minutes ago without an end', { ...scheduled, startedAt: now - 59 * 60 }, false, 'active'],
    ['started 60 minutes ago without an end', { ...scheduled, startedAt: now - 60 * 60 }, false, 'hidden'],
    ['the recorder busy', { ...scheduled, startedAt: now - 60 }, true, 'busy'],
    ['past its end', { ...scheduled, startedAt: now - 600, endedAt: now }, false, 'hidden'],
    ['no call link', { ...scheduled, meetingUrl: '', startedAt: now }, false, 'hidden'],
    ['not scheduled', { ...scheduled, state: 'ended', startedAt: now }, false, 'hidden'],
  ])('%s: %s', (_name, m, busy, state) => expect(joinState(m, busy as boolean, now)).toBe(state));
  it('canJoin and the record choices follow it with the recorder free', () => {
    const viewed = { ...scheduled, id: 'v', title: 'Sync', startedAt: now - 60 };
    expect(canJoin(viewed, now)).toBe(true);
    expect(recordChoices({ viewed, candidates: [], resumable: false }, now).map((c) => c.label)).toEqual(['Record Sync', 'Join and record']);
  });
});

describe('call-service names', () => {
  it.each([
    ['https://us02web.zoom.us/j/123', 'Zoom'],
    ['https://meet.google.com/abc-defg-hij', 'Google Meet'],
    ['https://teams.microsoft.com/l/meetup-join/x', 'Microsoft Teams'],
    ['https://teams.live.com/meet/9', 'Microsoft Teams'],
    ['https://whereby.com/room', 'Whereby'],
    ['https://acme.webex.com/meet/x', 'Webex'],
    ['https://app.slack.com/huddle/T1/C1', 'Slack'],
    ['https://slack.com/huddle', 'slack.com'],
    ['https://WWW.Example.org/call', 'example.org'],
    ['not a link', null],
    ['', null],
  ])('%s → %s', (url, name) => expect(callServiceName(url)).toBe(name));
});

describe('page selection', () => {
  const base: PageInputs = {
    recordingsLoading: false,
    upcomingLoading: false,
    calendarAvailable: true,
    connectionsKnown: true,
    recordings: 0,
    upcoming: 0,
    importsLoading: false,
    importsExist: false,
  };
  it.each([
    ['recordings loading', { recordingsLoading: true }, 'blank'],
    ['upcoming loading', { upcomingLoading: true }, 'blank'],
    ['account count unknown', { connectionsKnown: false, recordings: 3 }, 'blank'],
    ['account count unknown without calendars', { calendarAvailable: false, connectionsKnown: false, recordings: 3 }, 'library'],
    ['empty, imports loading', { importsLoading: true }, 'blank'],
    ['empty with imports', { importsExist: true }, 'noMeetings'],
    ['nothing at all', {}, 'welcome'],
    ['only upcoming', { upcoming: 1 }, 'library'],
    ['recordings', { recordings: 2, importsLoading: true }, 'library'],
  ])('%s → %s', (_name, over, page) => expect(selectHomePage({ ...base, ...over })).toBe(page));
  it.each([
    [{ recordingsLoading: true }, false],
    [{ recordings: 1, importsLoading: true }, true],
    [{ importsLoading: true }, false],
    [{}, true],
  ])('first view ready for %o: %s', (over, ready) => expect(firstViewReady({ ...base, ...over })).toBe(ready));
});

describe('upcoming strip state and filter notices', () => {
  it.each([
    [{ filteredUpcoming: 2, upcoming: 2 }, 'list'],
    [{ filteredUpcoming: 0, upcoming: 2 }, 'filtered-out'],
    [{ connections: 0 }, 'no-provider'],
    [{ connections: 1 }, 'empty'],
    [{ connectionsKnown: false }, null],
    [{ calendarAvailable: false }, null],
  ])('%o → %s', (over, state) =>
    expect(upcomingStripState({ filteredUpcoming: 0, upcoming: 0, calendarAvailable: true, connectionsKnown: true, connections: 0, ...over })).toBe(state));
  it.each([
    [[], 0, null],
    [['tags'], 3, null],
    [['tags'], 0, 'No recordings match the selected tags.'],
    [['speakers'], 0, 'No recordings match the selected speakers.'],
    [['date'], 0, 'No recordings on the selected date.'],
    [['tags', 'date'], 0, 'No recordings match the active filters.'],
  ] as const)('%o with %i visible → %s', (kinds, visible, notice) => expect(filterNotice(kinds, visible)).toBe(notice));
});

describe('upcoming settings', () => {
  it.each([
    [4, '3'],
    [7, '8'],
    [null, 'All'],
    [1, '3'],
    [6, '5'],
    [20, '8'],
  ] as const)('a stored limit of %s shows as %s', (limit, choice) => expect(limitChoice(limit)).toBe(choice));
  it('reads defaults when the calendar group is unset', () =>
    expect(readUpcomingSettings({})).toEqual({ window: 'sevenDays', displayLimit: null, hideWithoutConferencingLink: false }));
  it.each([
    [5, 3, false, 3, 2],
    [5, 3, true, 5, 0],
    [3, 3, false, 3, 0],
    [5, null, false, 5, 0],
  ])('%i rows, limit %s, expanded %s: %i shown, %i hidden', (n, limit, expanded, shown, hidden) => {
    const out = limitRows(Array.from({ length: n }, (_, i) => i), limit, expanded);
    expect([out.shown.length, out.hidden]).toEqual([shown, hidden]);
  });
});

describe('schedule dialog rules', () => {
  it.each([
    ['10:00', '10:15'],
    ['10:14', '10:15'],
    ['10:15', '10:30'],
    ['10:59', '11:00'],
    ['23:50', '00:00'],
  ])('a default start at %s is %s', (now, start) => {
    const [h, m] = now.split(':').map(Number);
    const d = defaultStart(new Date(2026, 2, 3, h!, m!, 42));
    expect(`${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`).toBe(start);
    expect(d.getSeconds()).toBe(0);
  });
  it.each([
    ['', null],
    ['  ', null],
    ['https://meet.google.com/abc', null],
    ['http://intranet.local/call', null],
    ['ftp://files.example.com/x', 'Use a https:// or http:// link.'],
    ['zoom', "That doesn't look like a valid link."],
  ])('link %j → %s', (link, problem) => expect(linkProblem(link)).toBe(problem));
  it('reads the local date and time fields', () => {
    expect(localDateTimeSeconds('2026-03-03', '10:15')).toBe(at(2026, 3, 3, 10, 15));
    expect(localDateTimeSeconds('2026-03-03', '')).toBeNull();
  });
});

describe('row rules', () => {
  const now = at(2026, 3, 3, 12);
  it('the live badge counts minutes past 59', () => expect(liveBadge(now - (75 * 60 + 3), now)).toBe('LIVE · 75:03'));
  it.each([
    [{ meetingUrl: 'https://zoom.us/j/1', detectedApp: 'Slack' }, 'Zoom'],
    [{ detectedApp: 'Discord' }, 'Discord'],
    [{ source: 'imported', recordedOn: 'phone' }, 'Phone'],
    [{ source: 'imported', recordedOn: 'watch' }, 'Apple Watch'],
    [{ source: 'imported' }, 'Imported'],
    [{}, null],
  ])('source label of %o is %s', (fields, label) => expect(sourceLabel(row(fields))).toBe(label));
  it('a scheduled meeting of today says "Today" and gets the accent dot; an ended one keeps its weekday', () => {
    const start = at(2026, 3, 3, 14);
    const scheduled = row({ state: 'scheduled', startedAt: start, endedAt: start + 1800 });
    expect(whenLine(scheduled, { active: false, now })).toMatch(/^Today, March 3, 2026, /);
    expect(statusDot(scheduled, { active: false, now })).toBe('today');
    const ended = row({ startedAt: start - 7200, endedAt: start - 3600, meetingUrl: 'https://meet.google.com/x' });
    expect(whenLine(ended, { active: false, now })).toMatch(/^Tuesday, March 3, 2026, .* · Google Meet$/);
    expect(statusDot(ended, { active: false, now })).toBe('idle');
  });
  it('a scheduled meeting of tomorrow says "Tomorrow"', () =>
    expect(whenLine(row({ state: 'scheduled', startedAt: at(2026, 3, 4, 9), endedAt: null }), { active: false, now })).toMatch(/^Tomorrow, /));
  it('the active row shows its start time alone', () => {
    const line = whenLine(row({ state: 'recording', startedAt: at(2026, 3, 3, 11), endedAt: at(2026, 3, 3, 11, 30) }), { active: true, now });
    expect(line).not.toContain('–');
  });
  it.each([
    [{ source: 'imported' }, 'importing'],
    [{}, 'recording'],
  ])('the active row %o has the %s dot', (fields, dot) => expect(statusDot(row(fields), { active: true, now })).toBe(dot));
  it('import progress is committed audio over the file length, capped at 100', () => {
    const progress = { meetingId: 'm1', totalMs: 100_000, fileName: 'a.mp3', title: 'a', sizeBytes: 1, startedAtMs: 0, fromPhone: false, processedBeforeMs: 0 };
    const seg = (endTime: number, state: 'committed' | 'pending' = 'committed') => ({ state, endTime }) as LiveSegment;
    expect(importPercent(progress, [seg(41.6), seg(90, 'pending')])).toBe(42);
    expect(importPercent(progress, [seg(130)])).toBe(100);
    expect(importPercent(progress, [])).toBeNull();
    expect(importPercent(null, [seg(10)])).toBeNull();
    // Learned of mid-import (the page loaded while it ran): its progress then, before any new line.
    expect(importPercent({ ...progress, processedBeforeMs: 25_000 }, [])).toBe(25);
    expect(importPercent({ ...progress, processedBeforeMs: 25_000 }, [seg(41.6)])).toBe(42);
    expect([importBadge(42), importBadge(null)]).toEqual(['IMPORTING · 42%', 'IMPORTING']);
  });
  it('groups maybe-speakers by meeting in the order received', () => {
    const map = groupRowMaybes([
      { meetingId: 'a', speakerId: 's1', label: 'Ann', color: '1' },
      { meetingId: 'b', speakerId: 's2', label: null, color: '2' },
      { meetingId: 'a', speakerId: 's3', label: 'Bo', color: '3' },
    ]);
    expect(map.get('a')?.map((s) => s.id)).toEqual(['s1', 's3']);
    expect(map.get('b')?.[0]?.label).toBe('');
  });
});

describe('row menu', () => {
  const labels = (m: MeetingRow, ctx: Partial<Parameters<typeof rowMenuEntries>[1]> = {}) =>
    rowMenuEntries(m, { onHomeList: true, beingRecorded: false, ...ctx }).map((e) => (e.disabled ? `(${e.label})` : e.label));
  it.each([
    ['an ended recording', row(), {}, ['Tags…', '(Merge with next recording)', '(Merge with previous recording)', 'Delete recording']],
    ['an ended import', row({ source: 'imported' }), { merge: { withNext: true, withPrevious: false } }, ['Tags…', 'Merge with next recording', '(Merge with previous recording)', 'Move to imports', 'Delete recording']],
    ['a scheduled row', row({ state: 'scheduled' }), { onHomeList: false }, ['Tags…', "Don't auto-record", 'Delete event']],
    ['a skipped scheduled row', row({ state: 'scheduled', skipAutoRecord: true }), { onHomeList: false }, ['Tags…', 'Allow auto-record', 'Delete event']],
    ['the recording under way', row({ state: 'recording' }), { beingRecorded: true }, ['Tags…']],
    ['an ended row of the strip', row(), { onHomeList: false }, ['Tags…', 'Delete recording']],
  ])('%s', (_name, m, ctx, expected) => expect(labels(m, ctx)).toEqual(expected));
  it('delete asks for a second click', () =>
    expect(rowMenuEntries(row(), { onHomeList: true, beingRecorded: false }).at(-1)?.confirmLabel).toBe('Click to confirm'));
});

describe('calendar providers', () => {
  const off = { ...FEATURES, googleCalendar: false, microsoftCalendar: false };
  it('shows both providers in this build, Outlook as experimental', () => {
    expect(shownProviders().map((p) => p.label)).toEqual(['Google', 'Outlook']);
    expect([isShownProvider('google'), isShownProvider('eventKit')]).toEqual([true, false]);
    expect([isExperimentalProvider('microsoft'), isExperimentalProvider('google')]).toEqual([true, false]);
  });
  it.each([
    ['eventKit', 'Apple'],
    ['microsoft', 'Outlook'],
    ['caldav', 'caldav'],
  ])('labels %s as %s', (kind, label) => expect(providerLabel(kind)).toBe(label));
  it.each([
    [FEATURES, false, true],
    [off, false, false],
    [off, true, true],
    [{ ...off, calendarIntegration: false }, true, false],
  ])('integration with %o on mac=%s: %s', (features, mac, available) =>
    expect(calendarIntegrationAvailable({ features, mac })).toBe(available));
});
