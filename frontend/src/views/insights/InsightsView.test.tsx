import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { initialNavigation, useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, refusal, renderInPage, type Answers } from '../meeting/testing/meetingPage';
import { InsightsView } from './InsightsView';
import { point, snapshotOf } from './testing/snapshotFixture';

const update = vi.fn();

function show(answers: Answers, settings: Record<string, unknown> = {}) {
  useSettingsStore.setState({ settings: { insightsRange: 'last7Days', ...settings }, update });
  return renderInPage(<InsightsView />, answers);
}

// A stat card comes before a section of the same name.
const card = (name: string) => screen.getAllByRole('region', { name })[0]!;
const valueOf = (name: string) => within(card(name)).getByTestId('stat-value').textContent;

beforeEach(() => useNavigationStore.setState(initialNavigation()));
afterEach(() => {
  cleanup();
  update.mockClear();
  vi.restoreAllMocks();
});

describe('the insights frame', () => {
  it('shows the pending refusal as the shared error state, with a way to try again', async () => {
    const page = show({});
    const state = await screen.findByTestId('error-state');
    expect(state.getAttribute('data-pending')).toBe('true');
    expect(state.textContent).toContain('db_fetch_insights is not available in this build yet');
    expect(screen.queryByText("Couldn't load your numbers")).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await flush();
    expect(page.callsOf('db_fetch_insights').length).toBeGreaterThanOrEqual(2);
    expect(page.callsOf('db_fetch_insights')[0]).toEqual({ range: 'last7Days' });
  });

  it('shows the failure page when the snapshot cannot be read', async () => {
    show({ db_fetch_insights: refusal('Failed to read insights: disk I/O error') });
    expect(await screen.findByText("Couldn't load your numbers")).toBeTruthy();
    expect(screen.queryByText(/disk I\/O error/)).toBeNull();
  });

  it('shows the empty page without a header when nothing was recorded or dictated', async () => {
    show({ db_fetch_insights: snapshotOf({ empty: true }) });
    expect(await screen.findByText('No insights yet')).toBeTruthy();
    expect(screen.getByText('Record a meeting or dictate something and your numbers will show up here.')).toBeTruthy();
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it('reads the default period when none is stored', async () => {
    const page = show({ db_fetch_insights: snapshotOf({ range: 'last30Days' }) }, { insightsRange: undefined });
    await screen.findByRole('tablist');
    expect(page.callsOf('db_fetch_insights')[0]).toEqual({ range: 'last30Days' });
    expect(screen.getByRole('button', { name: 'Last 30 days' })).toBeTruthy();
  });

  it('draws the header, the tabs and the count still going on', async () => {
    show({ db_fetch_insights: snapshotOf({ counting: 2 }) });
    expect(await screen.findByText('3 Mar to 9 Mar · compared with the previous 7 days')).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['Overview', 'true'],
      ['Dictation', 'false'],
      ['Meetings', 'false'],
      ['People', 'false'],
    ]);
    expect(screen.getByText('Still counting 2 meetings')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'People' }));
    expect(update).toHaveBeenCalledWith({ insightsTab: 'people' });
  });

  it('stores a period picked from the list', async () => {
    show({ db_fetch_insights: snapshotOf() });
    fireEvent.click(await screen.findByRole('button', { name: 'Last 7 days' }));
    const list = screen.getByRole('listbox', { name: 'Period' });
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'This weekvs this time last week',
      'Last weekvs the week before',
      'This monthvs this time last month',
      'Last monthvs the month before',
      'Last 7 daysvs the previous 7 days',
      'Last 30 daysvs the previous 30 days',
      'Last 90 daysvs the previous 90 days',
      'Last 12 monthsvs the previous 12 months',
      'All time',
    ]);
    expect(within(list).getByRole('option', { name: /Last 7 days/ }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(within(list).getByRole('option', { name: /All time/ }));
    expect(update).toHaveBeenCalledWith({ insightsRange: 'allTime' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('the overview tab', () => {
  it('formats the four stat cards with their changes', async () => {
    show({ db_fetch_insights: snapshotOf() });
    await screen.findByRole('tablist');
    expect([valueOf('Time in meetings'), valueOf('Meetings'), valueOf('Your share of talk'), valueOf('Words dictated')]).toEqual([
      '1h 30m',
      '3',
      '33%',
      '120',
    ]);
    const chip = (name: string) => within(card(name)).getByTestId('change-chip');
    expect([chip('Meetings').textContent, chip('Meetings').dataset.direction, chip('Meetings').title]).toEqual([
      '25%',
      'up',
      'Was 2 in the previous 7 days',
    ]);
    expect(chip('Time in meetings').textContent).toBe('Same');
    expect(chip('Your share of talk').textContent).toBe('3%');
    expect(chip('Words dictated').dataset.direction).toBe('down');
    expect(within(card('Meetings')).getByText('2 in the previous 7 days')).toBeTruthy();
    expect(within(card('Time in meetings')).getByRole('img', { name: 'Tue 4 Mar · 1h 00m' })).toBeTruthy();
    expect(within(card('Your share of talk')).getByRole('img', { name: 'Tue 4 Mar · 40%' })).toBeTruthy();
    expect(within(card('Your share of talk')).getByRole('img', { name: 'Mon 3 Mar · no meetings' })).toBeTruthy();
    expect(within(card('Words dictated')).getByRole('img', { name: 'Wed 5 Mar · 120 words' })).toBeTruthy();
  });

  it('shows no chips and the whole span for all time', async () => {
    show({ db_fetch_insights: snapshotOf({ range: 'allTime' }) }, { insightsRange: 'allTime' });
    expect(await screen.findByText('Everything since you started')).toBeTruthy();
    expect(screen.queryAllByTestId('change-chip')).toEqual([]);
  });

  it('lists the meetings of a picked slot of the week, and clears on a second click', async () => {
    const page = show({
      db_fetch_insights: snapshotOf(),
      db_insights_meetings: [
        { meetingId: 'm1', title: 'Weekly sync', startedAt: point().startedAt, seconds: 1800, people: 3, unassignedSeconds: 0 },
        { meetingId: null, title: 'Old', startedAt: point().startedAt, seconds: 600, people: 2, unassignedSeconds: 0 },
      ],
    });
    const week = await screen.findByRole('region', { name: 'Your week' });
    expect(within(week).getByText('Most booked: Mondays, 9:30 AM to 10:00 AM, every week')).toBeTruthy();
    expect(within(week).getByText('Plus 1 meeting at weekends or outside 8 AM to 7 PM.')).toBeTruthy();
    expect((within(week).getByRole('button', { name: 'Mondays, 8:00 AM to 8:30 AM · 0 meetings' }) as HTMLButtonElement).disabled).toBe(true);
    const slot = within(week).getByRole('button', { name: 'Mondays, 9:30 AM to 10:00 AM · 2 meetings' });
    fireEvent.click(slot);
    const list = await within(week).findByTestId('picked-meetings');
    await within(list).findByText('A deleted meeting');
    expect(page.callsOf('db_insights_meetings')).toEqual([{ range: 'last7Days', selection: { kind: 'slot', weekday: 0, slot: 3 } }]);
    expect(within(list).getByText('2 meetings · 40m')).toBeTruthy();
    expect(within(list).getByText('Mondays, 9:30 AM to 10:00 AM')).toBeTruthy();
    fireEvent.click(within(list).getByRole('button', { name: /Weekly sync/ }));
    expect(useNavigationStore.getState().view).toMatchObject({ kind: 'meeting', meetingId: 'm1' });
    fireEvent.click(slot);
    expect(within(week).queryByTestId('picked-meetings')).toBeNull();
  });

  it('shows the records, and the circle with its caption on hover', async () => {
    show({ db_fetch_insights: snapshotOf() });
    const records = await screen.findByTestId('records');
    expect(Array.from(records.querySelectorAll('li'), (li) => li.textContent)).toEqual([
      'Busiest dayTue 4 Mar1h 00m',
      'Longest meetingPlanning45m',
      'Most back to backTue 4 Mar2 meetings',
      'Person you met mostAda Lovelace2 meetings',
      'Longest dictation streak1 day',
    ]);
    const caption = screen.getByTestId('circle-caption');
    expect(caption.textContent).toBe('Closer: more time together. Bigger: more meetings. Hover someone to see who they meet with.');
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'Ada Lovelace' }));
    expect(caption.textContent).toBe('Ada Lovelace: 2 meetings, 1h 00m. Usually with Ben Ng (1).');
    fireEvent.click(screen.getByRole('button', { name: 'Ben Ng' }));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'speaker', speakerId: 's2' });
  });

  it('says so when nobody known spoke', async () => {
    show({ db_fetch_insights: snapshotOf({ circle: { people: [], pairs: [] } }) });
    expect(await screen.findByText('Nobody you know spoke in your meetings in this range.')).toBeTruthy();
  });

  it('lists a picked day with its dictation, with times', async () => {
    const page = show({
      db_fetch_insights: snapshotOf(),
      db_insights_meetings: [{ meetingId: 'm3', title: null, startedAt: point().startedAt, seconds: 1800, people: 2, unassignedSeconds: 0 }],
    });
    fireEvent.click(await screen.findByRole('button', { name: '5 Mar, open its meetings' }));
    const list = await screen.findByTestId('picked-meetings');
    await within(list).findByText('Untitled meeting');
    expect(page.callsOf('db_insights_meetings')).toEqual([{ range: 'last7Days', selection: { kind: 'day', date: '2025-03-05' } }]);
    expect(within(list).getByText('10:00')).toBeTruthy();
    expect(within(list).getByText('120 words')).toBeTruthy();
  });

  it('draws the heat map for periods counted in months', async () => {
    show({
      db_fetch_insights: snapshotOf({ range: 'last12Months', unit: 'month', series: [], start: new Date(2025, 1, 1).getTime() / 1000, end: new Date(2025, 2, 1).getTime() / 1000 }),
    });
    const map = await screen.findByTestId('day-heat-map');
    expect(within(map).getByRole('button', { name: 'Tue 4 Feb 2025 · no meetings' })).toBeTruthy();
  });
});

describe('the meetings tab', () => {
  it('shows the few-meetings note in place of the three charts that need five', async () => {
    const points = [1, 2, 3, 4].map((i) => point({ meetingId: `m${i}`, startedAt: 1_741_000_000 + i * 86400 }));
    show({ db_fetch_insights: snapshotOf({ points, pointTotal: 4 }) }, { insightsTab: 'meetings' });
    await screen.findByTestId('insights-meetings');
    expect(screen.getAllByText('Only 4 meetings so far. This fills in as you meet.')).toHaveLength(3);
    expect(screen.queryByTestId('scatter-chart')).toBeNull();
    expect(screen.queryByTestId('spread-chart')).toBeNull();
  });

  it('highlights meetings where the user spoke more than an equal share', async () => {
    const points = [
      point({ meetingId: 'a', people: 3, contribution: 0.4, startedAt: 1_741_000_000 }),
      point({ meetingId: 'b', people: 2, contribution: 0.5, startedAt: 1_741_100_000 }),
      point({ meetingId: 'c', people: 2, contribution: 0.9, startedAt: 1_741_200_000 }),
      point({ meetingId: 'd', people: 4, contribution: 0.1, startedAt: 1_741_300_000 }),
      point({ meetingId: 'e', people: 5, contribution: 0.3, startedAt: 1_741_400_000 }),
    ];
    show({ db_fetch_insights: snapshotOf({ points, pointTotal: 9 }) }, { insightsTab: 'meetings' });
    const region = await screen.findByRole('region', { name: 'Your contribution' });
    expect(within(region).getByText('newest 5 of 9')).toBeTruthy();
    const dots = Array.from(within(region).getByTestId('scatter-chart').querySelectorAll('circle'), (c) => c.getAttribute('data-highlighted'));
    expect(dots).toEqual(['true', 'false', 'true', 'false', 'true']);
    expect(region.textContent).toContain('more than an equal share (3)');
    expect(region.textContent).toContain('less (2)');
  });

  it('lists the size bands, leaving out an empty "No one matched" and disabling empty bands', async () => {
    const page = show({ db_fetch_insights: snapshotOf(), db_insights_meetings: [] }, { insightsTab: 'meetings' });
    const bands = await screen.findByTestId('size-bands');
    const rows = within(bands).getAllByRole('button');
    expect(rows.map((r) => [r.textContent, (r as HTMLButtonElement).disabled])).toEqual([
      ['1 person0 meetings', true],
      ['2 people2 meetings', false],
      ['3 to 4 people1 meeting', false],
      ['5 to 8 people0 meetings', true],
      ['9 or more0 meetings', true],
    ]);
    fireEvent.click(rows[1]!);
    const region = screen.getByRole('region', { name: 'Meeting size' });
    expect(await within(region).findByText('No meetings.')).toBeTruthy();
    expect(page.callsOf('db_insights_meetings')).toEqual([{ range: 'last7Days', selection: { kind: 'sizeBand', band: 1 } }]);
  });

  it('picks a period column and the unmatched speech in their own cards', async () => {
    const page = show({ db_fetch_insights: snapshotOf(), db_insights_meetings: [] }, { insightsTab: 'meetings' });
    const columns = await screen.findByTestId('meeting-columns');
    expect(within(columns).queryByRole('button', { name: 'Mon 3 Mar · 0s' })).toBeNull();
    fireEvent.click(within(columns).getByRole('button', { name: 'Tue 4 Mar · 1h 00m' }));
    fireEvent.click(screen.getByRole('button', { name: /Not matched/ }));
    const who = screen.getByRole('region', { name: 'Who said it' });
    expect(await within(who).findByText('Most speech not matched')).toBeTruthy();
    expect(within(screen.getAllByRole('region', { name: 'Time in meetings' })[1]!).queryByTestId('picked-meetings')).toBeNull();
    expect(page.callsOf('db_insights_meetings').map((c) => c.selection)).toEqual([{ kind: 'period', key: '2025-03-04' }, { kind: 'mostUnmatched' }]);
  });
});

describe('the dictation tab', () => {
  it('draws its cards, moments and applications', async () => {
    show({ db_fetch_insights: snapshotOf() }, { insightsTab: 'dictation' });
    await screen.findByTestId('insights-dictation');
    expect([valueOf('Words dictated'), valueOf('Dictations'), valueOf('Words per dictation'), valueOf('Pace')]).toEqual(['120', '2', '60', '130wpm']);
    expect(within(card('Pace')).getByText('this week and the twelve before')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Wed 5 Mar, 10 AM · 80 words' })).toBeTruthy();
    expect(Array.from(screen.getByTestId('dictation-apps').querySelectorAll('li'), (li) => li.textContent)).toEqual(['Slack67%', 'Clipboard33%']);
    expect(screen.getByText('1 of 7 · 0-day streak')).toBeTruthy();
    expect(screen.getByRole('img', { name: '51-100 words · 1 dictation' })).toBeTruthy();
  });
});

describe('the people tab', () => {
  it('lists the people and filters to those met for the first time', async () => {
    show({ db_fetch_insights: snapshotOf() }, { insightsTab: 'people' });
    const table = await screen.findByTestId('people-table');
    const names = () => Array.from(table.querySelectorAll('tbody tr'), (r) => r.querySelector('td')!.textContent);
    expect(names()).toEqual(['ALAda Lovelace', 'BNBen Ng']);
    expect(valueOf('Most time with')).toBe('Ada Lovelace');
    expect(within(card('Most time with')).getByText('1h 00m across 2 meetings')).toBeTruthy();
    expect(valueOf('Not matched to anyone')).toBe('20%');
    fireEvent.click(screen.getByRole('button', { name: '1 for the first time' }));
    expect(names()).toEqual(['BNBen Ng']);
    fireEvent.click(table.querySelector('tbody tr')!);
    expect(useNavigationStore.getState().view).toEqual({ kind: 'speaker', speakerId: 's2' });
  });
});
