// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { appShares, daysDictatedAside, momentSize, momentY, paceNote } from './dictation/dictationTexts';
import { contributionAside, contributionPlot, lengthDetail, sizeBandRows, typicalSize, typicalSizeNote } from './meetings/meetingTexts';
import { everythingSaid } from './overview/OverviewTab';
import { recordRows } from './overview/Records';
import { pickedSummary } from './PickedMeetings';
import { at, point, snapshotOf } from './testing/snapshotFixture';

describe('meetings tab texts', () => {
  it.each([
    ['an empty last band left out', [0, 2, 1, 0, 0, 0], ['1 person', '2 people', '3 to 4 people', '5 to 8 people', '9 or more']],
    ['a last band with meetings kept', [1, 0, 0, 0, 0, 3], ['1 person', '2 people', '3 to 4 people', '5 to 8 people', '9 or more', 'No one matched']],
  ])('size bands with %s', (_name, counts, names) => expect(sizeBandRows(counts).map((r) => r.name)).toEqual(names));

  it.each([
    [null, { value: 'None' }],
    [{ p10: 1, p25: 1, p50: 1.2, p75: 2, p90: 3 }, { value: '1', unit: 'person' }],
    [{ p10: 1, p25: 2, p50: 2.6, p75: 4, p90: 6 }, { value: '3', unit: 'people' }],
  ])('typical size of %j', (size, shown) => expect(typicalSize(size)).toEqual(shown));

  it('notes the middle half of the sizes', () => {
    expect(typicalSizeNote({ p10: 1, p25: 2, p50: 3, p75: 4.4, p90: 6 })).toBe('Most have 2 to 4 who spoke');
  });

  it.each([
    [5, 5, 'one dot per meeting'],
    [200, 1234, 'newest 200 of 1,234'],
  ])('%s dots of %s are %s', (shown, total, aside) => expect(contributionAside(shown, total)).toBe(aside));

  it.each([
    ['all at most 0.8', [0.4, 0.8], 0.8, ['20%', '40%', '60%', '80%']],
    ['one above 0.8', [0.4, 0.81], 1, ['20%', '40%', '60%', '80%', '100%']],
  ])('the contribution scale with %s', (_name, shares, max, ticks) => {
    const plot = contributionPlot(shares.map((c) => ({ ...point({ contribution: c, people: 2 }), contribution: c })));
    expect([plot.max, plot.ticks.map((t) => t.text)]).toEqual([max, ticks]);
  });

  it.each([
    [1, '30m, 1 person'],
    [4, '30m, 4 people'],
  ])('a dot of %s people reads %s', (people, text) => expect(lengthDetail(point({ people }))).toBe(text));
});

describe('dictation tab texts', () => {
  it.each([
    ['last30Days', 'this week and the twelve before'],
    ['lastWeek', '13 weeks to 9 Mar'],
    ['lastMonth', '13 weeks to 9 Mar'],
  ] as const)('the pace note of %s', (range, note) => expect(paceNote(range, at(2025, 3, 10))).toBe(note));

  it.each([
    ['day', {}, '1 of 7 · 0-day streak'],
    ['month', { unit: 'month' as const }, '1 of 7 months · 0-day streak'],
    ['future days', { series: snapshotOf().series.map((e, i) => ({ ...e, future: i > 4 })) }, '1 of 5 · 0-day streak'],
  ])('the days-dictated aside by %s', (_name, over, aside) => expect(daysDictatedAside(snapshotOf(over))).toBe(aside));

  it.each([
    [7 * 60, 0],
    [14 * 60, 0.5],
    [21 * 60, 1],
    [5 * 60, 0],
    [23 * 60, 1],
  ])('a moment at minute %s sits %s down', (minute, y) => expect(momentY(minute)).toBe(y));

  it.each([
    [0, 100, 4],
    [100, 100, 16],
    [25, 100, 10],
  ])('a moment of %s words of %s is %s px', (words, max, size) => expect(momentSize(words, max)).toBe(size));

  it('shares the words of the top applications in whole percentages', () => {
    expect(appShares([{ words: 2 }, { words: 1 }])).toEqual([67, 33]);
    expect(appShares([{ words: 0 }])).toEqual([0]);
  });
});

describe('overview texts', () => {
  it.each([
    ['two applications', {}, { total: '1,020', meetings: '900 in meetings', dictated: '120 dictated, mostly into Slack and Clipboard' }],
    ['none', { dictation: { ...snapshotOf().dictation, apps: [] } }, { total: '1,020', meetings: '900 in meetings', dictated: '120 dictated' }],
  ])('everything said with %s', (_name, over, texts) => expect(everythingSaid(snapshotOf(over))).toMatchObject(texts));

  it('reads "None" for missing records and opens what a record can', () => {
    const actions = { pickDay: vi.fn(), openMeeting: vi.fn(), openSpeaker: vi.fn() };
    const rows = recordRows(
      { busiestDay: null, longestMeeting: { meetingId: null, title: 'Gone', seconds: 60 }, mostBackToBack: { date: '2025-03-04', meetings: 1 }, metMost: null, longestDictationStreakDays: 3 },
      actions,
    );
    expect(rows.map((r) => [r.label, r.name, r.value, r.open !== undefined])).toEqual([
      ['Busiest day', 'None', '', false],
      ['Longest meeting', 'A deleted meeting', '1m', false],
      ['Most back to back', 'Tue 4 Mar', '1 meetings', true],
      ['Person you met most', 'None', '', false],
      ['Longest dictation streak', '', '3 days', false],
    ]);
    rows[2]!.open!();
    expect(actions.pickDay).toHaveBeenCalledWith('2025-03-04');
  });

  it.each([
    [[], false, '0 meetings'],
    [[{ seconds: 1800, unassignedSeconds: 60 }], false, '1 meeting · 30m'],
    [[{ seconds: 1800, unassignedSeconds: 60 }, { seconds: 600, unassignedSeconds: 240 }], true, '2 meetings · 5m not matched'],
  ])('a picked list of %j (unmatched: %s) is summed up as %s', (rows, unmatched, text) => {
    expect(pickedSummary(rows.map((r) => ({ meetingId: 'm', title: null, startedAt: 0, ...r })), unmatched)).toBe(text);
  });
});
