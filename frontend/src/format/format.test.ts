// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dateKey, dateOfKey, dayWord, parseDateKey, shortDate, timeRange } from './dates';
import {
  clock,
  elapsed,
  offset,
  relativeTime,
  shortDuration,
  shortRelativeTime,
  wallClock,
} from './durations';
import { flattenGroups, groupByDate } from './grouping';
import { hashColorIndex, initials, speakerColorIndex, speakerColorVar } from './speaker';

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s).getTime() / 1000;

describe('durations', () => {
  it.each([
    [0, '0s'],
    [45, '45s'],
    [59.9, '59s'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h 0m'],
    [3900, '1h 5m'],
  ])('shortDuration(%s) = %s', (s, out) => expect(shortDuration(s)).toBe(out));

  it.each([
    [-5, '0:00'],
    [65, '1:05'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725.8, '1:02:05'],
  ])('clock(%s) = %s', (s, out) => expect(clock(s)).toBe(out));

  it.each([
    [5, '+00:05'],
    [754, '+12:34'],
    [3661, '+1:01:01'],
  ])('offset(%s) = %s', (s, out) => expect(offset(s)).toBe(out));

  it('elapsed does not cap the minutes and needs a start', () => {
    expect(elapsed(1000, 1000 + 125 * 60 + 7)).toBe('125:07');
    expect(elapsed(1000, 1009)).toBe('00:09');
    expect(elapsed(null, 1000)).toBeNull();
  });

  it('wall clock is 24-hour local time', () => {
    const t = local(2026, 3, 3, 21, 5, 9);
    expect(wallClock(t)).toBe('21:05');
    expect(wallClock(t, true)).toBe('21:05:09');
  });
});

describe('relative times', () => {
  const now = 2_000_000_000;
  const day = 86400;
  it.each([
    [30, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [day, 'yesterday'],
    [2 * day, '2d ago'],
    [29 * day, '29d ago'],
    [45 * day, '1 month ago'],
    [65 * day, '2 months ago'],
    [400 * day, '1y ago'],
  ])('%s seconds ago reads %s', (ago, out) => expect(relativeTime(now - ago, now)).toBe(out));

  it.each([
    [null, null],
    [4, 'just now'],
    [42, '42s ago'],
    [120, '2m ago'],
    [7200, '2h ago'],
    [3 * day, '3d ago'],
  ])('short form of %s seconds ago', (ago, out) =>
    expect(shortRelativeTime(ago === null ? null : now - ago, now)).toBe(out),
  );
});

describe('dates', () => {
  it('date keys are local days and parse back only in their exact shape', () => {
    expect(dateKey(local(2026, 3, 3, 23, 59))).toBe('2026-03-03');
    expect(dateKey(local(987, 1, 9))).toBe('0987-01-09');
    expect(parseDateKey('2026-03-03')?.getTime()).toBe(local(2026, 3, 3) * 1000);
    for (const bad of ['2026-3-03', '2026-03-03T00:00', ' 2026-03-03', '2026-02-30', 'soon']) {
      expect(parseDateKey(bad)).toBeNull();
    }
    expect(dateOfKey('2026-03-03', 'en-GB')).toBe('3 Mar 2026');
    expect(dateOfKey('not a key', 'en-GB')).toBe('not a key');
  });

  it('short date may omit the year', () => {
    expect(shortDate(local(2026, 3, 3), { omitYear: true }, 'en-GB')).toBe('3 Mar');
  });

  it('day word names only today and tomorrow', () => {
    const now = local(2026, 3, 3, 12);
    expect(dayWord(local(2026, 3, 3, 0, 1), now)).toBe('Today');
    expect(dayWord(local(2026, 3, 4, 23, 59), now)).toBe('Tomorrow');
    expect(dayWord(local(2026, 3, 2, 23, 59), now)).toBeNull();
    expect(dayWord(local(2026, 3, 5), now)).toBeNull();
  });

  it('a range over midnight shows the end with its short weekday', () => {
    const start = local(2026, 3, 3, 23, 30);
    const end = local(2026, 3, 4, 0, 15);
    const text = timeRange(start, end, 'en-GB');
    expect(text).toBe(`23:30 – Wed 00:15`);
  });

  it('a range within one day uses the locale range; longer ones name the day', () => {
    const sameDay = timeRange(local(2026, 3, 3, 9), local(2026, 3, 3, 10, 30), 'en-GB');
    expect(sameDay).toMatch(/^0?9:00\s*–\s*10:30$/);
    // The locale decides whether the hour has a leading zero.
    expect(timeRange(local(2026, 3, 3, 9), local(2026, 3, 12, 9), 'en-GB')).toMatch(
      /^0?9:00 – 12 Mar, 0?9:00$/,
    );
    expect(timeRange(local(2026, 12, 30, 9), local(2027, 1, 8, 9), 'en-GB')).toMatch(
      /^0?9:00 – 8 Jan 2027, 0?9:00$/,
    );
  });
});

describe('date grouping', () => {
  // Thursday 5 March 2026; the week began on Monday 2 March.
  const now = local(2026, 3, 5, 15);
  const items = [
    { id: 'a', at: local(2026, 3, 5, 9) },
    { id: 'b', at: local(2026, 3, 4, 22) },
    { id: 'c', at: local(2026, 3, 2, 0, 0) },
    { id: 'd', at: local(2026, 3, 1, 23, 59) },
    { id: 'e', at: local(2026, 2, 23, 0, 0) },
    { id: 'f', at: local(2026, 2, 22, 23, 59) },
    { id: 'g', at: local(2026, 3, 5, 8) },
  ];

  it('puts each item in its bucket, groups in first-item order', () => {
    const groups = groupByDate(items, (i) => i.at, now, 'en-GB');
    expect(groups.map((g) => [g.label, g.items.map((i) => i.id).join('')])).toEqual([
      ['Today', 'ag'],
      ['Yesterday', 'b'],
      ['Earlier this week', 'c'],
      ['Last week', 'de'],
      ['February 2026', 'f'],
    ]);
  });

  it('flattens with headers and first/last marks', () => {
    const flat = flattenGroups(groupByDate(items.slice(0, 2), (i) => i.at, now), { withCount: true });
    expect(flat).toEqual([
      { type: 'header', label: 'Today', count: 1 },
      { type: 'row', item: items[0], first: true, last: true },
      { type: 'header', label: 'Yesterday', count: 1 },
      { type: 'row', item: items[1], first: true, last: true },
    ]);
  });
});

describe('speakers', () => {
  it.each([
    [7, 7],
    [24, 24],
    [25, 1],
    [0, 1],
    [2.5, 1],
    ['x', 1],
  ])('stored colour %s draws colour %s', (stored, index) =>
    expect(speakerColorIndex(stored, 'spk-1')).toBe(index),
  );

  it('derives a stable colour from the id with the 32-bit hash', () => {
    // "a" hashes to 97 -> 97 % 24 + 1 = 2; "ab" to 97*31+98 = 3105 -> 10.
    expect(hashColorIndex('a')).toBe(2);
    expect(hashColorIndex('ab')).toBe(10);
    // Long ids overflow 32 bits and may go negative; the index stays in range.
    const long = 'speaker-0f6c2a9e-4b1d-4c7a-9f3e-1234567890ab';
    const idx = speakerColorIndex(null, long);
    expect(idx).toBeGreaterThanOrEqual(1);
    expect(idx).toBeLessThanOrEqual(24);
    expect(speakerColorIndex(undefined, long)).toBe(idx);
    expect(speakerColorVar(null, 'a')).toBe('var(--color-speaker-2)');
  });

  it.each([
    ['Ada Byron Lovelace', 'AL'],
    ['ada', 'A'],
    ['', '?'],
    [null, '?'],
    ['  grace   hopper ', 'GH'],
  ])('initials of %j are %s', (name, out) => expect(initials(name)).toBe(out));
});
