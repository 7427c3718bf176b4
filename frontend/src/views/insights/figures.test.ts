// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { insightLength } from '../../format/insights';
import { axisLabel, clock12, seriesLabel } from './dates';
import {
  appName,
  cardNote,
  changeChip,
  fewMeetingsNote,
  outsideNote,
  rangeDescription,
  slotText,
  wasTooltip,
  weekAside,
} from './figures';
import { comparisonOf, rangeLabel, readRange, readTab } from './periods';

const at = (y: number, m: number, d: number, h = 0) => new Date(y, m - 1, d, h).getTime() / 1000;

describe('change chips', () => {
  it.each([
    [0.254, 'last30Days', false, { direction: 'up', text: '25%' }],
    [-0.004, 'last30Days', false, { direction: 'flat', text: 'Same' }],
    [0, 'thisWeek', false, { direction: 'flat', text: 'Same' }],
    [-0.5, 'lastMonth', false, { direction: 'down', text: '50%' }],
    [1.5, 'last7Days', false, { direction: 'up', text: '150%' }],
    [4.6, 'last90Days', true, { direction: 'up', text: '5%' }],
    [-0.4, 'last90Days', true, { direction: 'flat', text: 'Same' }],
  ] as const)('%s in %s (points: %s) reads %j', (delta, range, points, chip) => {
    expect(changeChip(delta, range, points)).toEqual({ ...chip, versus: `vs ${comparisonOf(range)}` });
  });

  it.each([
    [0.3, 'allTime'],
    [null, 'last30Days'],
    [undefined, 'thisWeek'],
  ] as const)('%s in %s has no chip', (delta, range) => expect(changeChip(delta, range)).toBeNull());

  it.each([
    ['12', 'last30Days', 'Was 12 in the previous 30 days'],
    ['12', 'thisWeek', 'Was 12 this time last week'],
    ['3h 00m', 'lastWeek', 'Was 3h 00m in the week before'],
    ['12', 'allTime', null],
  ] as const)('the tooltip of previous %s in %s', (previous, range, text) => expect(wasTooltip(previous, range)).toBe(text));

  it.each([
    ['given note', 'on average', true, '4', 'on average'],
    ['previous beside a change', null, true, '4', '4 in the previous 30 days'],
    ['no change', null, false, '4', null],
    ['no previous', null, true, null, null],
  ] as const)('a card note with %s', (_name, note, withChip, previous, text) => {
    const chip = withChip ? changeChip(0.1, 'last30Days') : null;
    expect(cardNote(note, chip, previous, 'last30Days')).toBe(text);
  });
});

describe('durations of the insights view', () => {
  it.each([
    [59.6, '1m'],
    [3599, '59m'],
    [3600, '1h 00m'],
    [360000, '100h'],
    [30, '30s'],
  ])('%s s reads %s', (seconds, text) => expect(insightLength(seconds)).toBe(text));
});

describe('periods', () => {
  it.each([
    ['thisWeek', 'This week', 'this time last week'],
    ['last12Months', 'Last 12 months', 'the previous 12 months'],
    ['allTime', 'All time', null],
  ] as const)('%s is labelled %s and compared with %s', (range, label, comparison) => {
    expect([rangeLabel(range), comparisonOf(range)]).toEqual([label, comparison]);
  });

  it.each([
    ['lastWeek', 'lastWeek'],
    ['yesterday', 'last30Days'],
    [undefined, 'last30Days'],
  ])('a stored range %s reads %s', (stored, range) => expect(readRange(stored)).toBe(range));

  it.each([
    ['people', 'people'],
    ['charts', 'overview'],
    [null, 'overview'],
  ])('a stored tab %s reads %s', (stored, tab) => expect(readTab(stored)).toBe(tab));

  it.each([
    ['allTime', at(2024, 1, 1), at(2025, 3, 5), 'Everything since you started'],
    ['last30Days', at(2025, 2, 4), at(2025, 3, 6), '4 Feb to 5 Mar · compared with the previous 30 days'],
    ['last12Months', at(2024, 3, 1), at(2025, 3, 1), '1 Mar 2024 to 28 Feb 2025 · compared with the previous 12 months'],
    ['thisWeek', at(2025, 3, 3), at(2025, 3, 10), '3 Mar to 9 Mar · compared with this time last week'],
  ] as const)('%s describes its span', (range, start, end, text) => expect(rangeDescription(range, start, end)).toBe(text));
});

describe('series and axis labels', () => {
  it.each([
    ['2025-03-01', 'month', 'March 2025'],
    ['2025-03-03', 'week', 'Week of 3 Mar'],
    ['2025-03-05', 'day', 'Wed 5 Mar'],
  ] as const)('%s as a %s period reads %s', (key, unit, text) => expect(seriesLabel(key, unit)).toBe(text));

  it.each([
    ['2025-03-01', 'month', 12, 'Mar'],
    ['2025-03-05', 'day', 7, 'Wed'],
    ['2025-03-05', 'day', 30, '5 Mar'],
    ['2025-03-03', 'week', 5, '3 Mar'],
  ] as const)('%s of a %s series of %s reads %s', (key, unit, n, text) => expect(axisLabel(key, unit, n)).toBe(text));
});

describe('the week grid', () => {
  it.each([
    [0, 3, 'Mondays, 9:30 AM to 10:00 AM'],
    [4, 8, 'Fridays, 12:00 PM to 12:30 PM'],
    [2, 0, 'Wednesdays, 8:00 AM to 8:30 AM'],
    [1, 21, 'Tuesdays, 6:30 PM to 7:00 PM'],
  ])('weekday %s, slot %s reads %s', (weekday, slot, text) => expect(slotText(weekday, slot)).toBe(text));

  it.each([
    [{ weekday: 0, slot: 3, weeks: 3, ofWeeks: 3 }, 'Most booked: Mondays, 9:30 AM to 10:00 AM, every week'],
    [{ weekday: 0, slot: 3, weeks: 2, ofWeeks: 4 }, 'Most booked: Mondays, 9:30 AM to 10:00 AM, 2 weeks out of 4'],
    [{ weekday: 0, slot: 3, weeks: 1, ofWeeks: 4 }, 'where your meetings land'],
    [null, 'where your meetings land'],
  ])('busiest %j reads %s', (busiest, text) => expect(weekAside(busiest)).toBe(text));

  it.each([
    [0, null],
    [1, 'Plus 1 meeting at weekends or outside 8 AM to 7 PM.'],
    [3, 'Plus 3 meetings at weekends or outside 8 AM to 7 PM.'],
  ])('%s meetings outside read %s', (n, text) => expect(outsideNote(n)).toBe(text));

  it.each([
    [0, '12:00 AM'],
    [570, '9:30 AM'],
    [720, '12:00 PM'],
    [1439, '11:59 PM'],
  ])('minute %s reads %s', (minute, text) => expect(clock12(minute)).toBe(text));
});

describe('small texts', () => {
  it.each([
    [null, 'Unknown'],
    ['', 'Clipboard'],
    ['Slack', 'Slack'],
  ])('app %j reads %s', (app, text) => expect(appName(app)).toBe(text));

  it.each([
    [0, 'No meetings in this range.'],
    [1, 'Only 1 meeting so far. This fills in as you meet.'],
    [4, 'Only 4 meetings so far. This fills in as you meet.'],
  ])('%s meetings note', (n, text) => expect(fewMeetingsNote(n)).toBe(text));
});
