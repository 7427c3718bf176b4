// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dateKey, localDateTimeSeconds, longDate } from '../../format/dates';
import type { MeetingRow } from '../../query/lists';
import { importDetail, importGroups, importsPage, listedImports, runningTitle } from './importList';
import { wallClock } from '../../format/durations';

const now = new Date(2026, 2, 12, 15, 0).getTime() / 1000; // a Thursday afternoon
const row = (id: string, startedAt: number, over: Partial<MeetingRow> = {}): MeetingRow => ({
  id,
  title: id,
  startedAt,
  endedAt: null,
  state: 'ended',
  speakers: [],
  tags: [],
  ...over,
});
const lastWeek = now - 8 * 86400;

describe('date groups', () => {
  it.each([
    ['activity with only last week’s imports', [row('a', lastWeek)], true, [['Today', []], ['Last week', ['a']]]],
    ['activity with an import today', [row('t', now - 60), row('a', lastWeek)], true, [['Today', ['t']], ['Last week', ['a']]]],
    ['activity and no imports', [], true, [['Today', []]]],
    ['no activity', [row('a', lastWeek)], false, [['Last week', ['a']]]],
  ])('%s', (_, rows, active, expected) => {
    expect(importGroups(rows, active, now).map((g) => [g.label, g.items.map((r) => r.id)])).toEqual(expected);
  });

  it('leaves the running import’s meeting out of the list', () => {
    const rows = [row('run', now), row('a', lastWeek)];
    expect(listedImports(rows, 'run').map((r) => r.id)).toEqual(['a']);
    expect(listedImports(rows, null)).toHaveLength(2);
  });
});

describe('page selection', () => {
  it.each([
    [true, 0, false, 'blank'],
    [false, 0, false, 'empty'],
    [false, 0, true, 'list'],
    [false, 2, false, 'list'],
  ] as const)('loading %s, %i rows, activity %s: %s', (loading, rows, active, page) => {
    expect(importsPage(loading, rows, active)).toBe(page);
  });
});

describe('import row detail', () => {
  const start = now - 3600;
  it.each([
    ['ended with a file', { endedAt: start + 45, sourceFilename: 'call.m4a' }, false, `${longDate(start)} · 45s · call.m4a`],
    ['no length', { endedAt: start, sourceFilename: null }, false, longDate(start)],
    ['still open', { endedAt: null, sourceFilename: 'a.mp3' }, false, `${longDate(start)} · a.mp3`],
    ['being finished', { endedAt: start + 45 }, true, 'Finishing up'],
    ['interrupted', { state: 'failed', sourceFilename: 'a.mp3' }, false, `Import interrupted · ${longDate(start)} · a.mp3`],
  ])('%s', (_, over, finishing, detail) => {
    expect(importDetail(row('x', start, over), finishing)).toBe(detail);
  });
});

describe('running title', () => {
  const progress = { title: 'From import', fileName: 'file.wav' };
  it.each([
    [{ live: 'Live', chrome: 'Chrome', progress }, 'Live'],
    [{ live: null, chrome: 'Chrome', progress }, 'Chrome'],
    [{ live: null, chrome: '', progress }, 'From import'],
    [{ live: null, chrome: null, progress: { title: '', fileName: 'file.wav' } }, 'file.wav'],
    [{ live: null, chrome: null, progress: { title: '', fileName: '' } }, 'New recording'],
  ])('%o reads %s', (sources, title) => {
    expect(runningTitle(sources)).toBe(title);
  });
});

describe('promote fields', () => {
  it('round-trips a local date and time', () => {
    const at = new Date(2026, 0, 31, 9, 5).getTime() / 1000;
    expect({ date: dateKey(at), time: wallClock(at) }).toEqual({ date: '2026-01-31', time: '09:05' });
    expect(localDateTimeSeconds('2026-01-31', '09:05')).toBe(at);
  });

  it.each([
    ['', '09:05'],
    ['2026-01-31', ''],
    ['2026-02-30', '09:05'],
    ['2026-01-31', '24:00'],
  ])('refuses %j %j', (date, time) => {
    expect(localDateTimeSeconds(date, time)).toBeNull();
  });
});
