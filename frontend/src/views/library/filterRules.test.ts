import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { shortDate } from '../../format/dates';
import type { MeetingRow } from '../../query/lists';
import {
  activeKinds,
  availableDates,
  availableSpeakers,
  availableTags,
  deriveFilterView,
  passesFilters,
  pruneIds,
  pruneSelection,
  type FilterSelection,
} from './filterRules';
import { dateFilterLabel, filterLabel } from './filterTexts';
import { useLibraryFilterView } from './filterView';
import { useLibraryFilters } from './libraryFilters';
import { monthCells } from './monthGrid';

const at = (y: number, m: number, d: number, h = 10) => new Date(y, m - 1, d, h).getTime() / 1000;
const tag = (id: string, name = id) => ({ id, name, hue: 10 });
const speaker = (id: string, label = id) => ({ id, label, color: '1' });

function row(id: string, fields: { tags?: string[]; speakers?: string[]; startedAt?: number } = {}): MeetingRow {
  return {
    id,
    startedAt: fields.startedAt ?? at(2026, 3, 3),
    tags: (fields.tags ?? []).map((t) => tag(t)),
    speakers: (fields.speakers ?? []).map((s) => speaker(s)),
  };
}

const selection = (s: { tags?: string[]; speakers?: string[]; date?: string | null } = {}): FilterSelection => ({
  selectedTagIds: new Set(s.tags ?? []),
  selectedSpeakerIds: new Set(s.speakers ?? []),
  selectedDateKey: s.date ?? null,
});

const NOW = at(2026, 3, 5, 12);

describe('the filter test', () => {
  const meetings = [
    row('a', { tags: ['A'], speakers: ['ann'] }),
    row('b', { tags: ['B'], speakers: ['bob'] }),
    row('ab', { tags: ['A', 'B'], speakers: ['ann', 'bob'] }),
    row('c', { tags: ['C'], speakers: ['ann'], startedAt: at(2026, 3, 4) }),
    row('none'),
  ];
  const passing = (s: FilterSelection) => meetings.filter((m) => passesFilters(m, s)).map((m) => m.id);

  it.each([
    ['nothing selected passes all', selection(), ['a', 'b', 'ab', 'c', 'none']],
    ['tags A or B', selection({ tags: ['A', 'B'] }), ['a', 'b', 'ab']],
    ['A or B, and bob spoke', selection({ tags: ['A', 'B'], speakers: ['bob'] }), ['b', 'ab']],
    ['a day alone', selection({ date: '2026-03-04' }), ['c']],
    ['a speaker and a day', selection({ speakers: ['ann'], date: '2026-03-03' }), ['a', 'ab']],
    ['a day no meeting has', selection({ date: '2026-01-01' }), []],
  ])('%s', (_name, s, expected) => expect(passing(s)).toEqual(expected));

  it('a meeting without a start fails a date filter', () => {
    expect(passesFilters({ id: 'x', tags: [], speakers: [] }, selection({ date: '2026-03-03' }))).toBe(false);
  });

  it('names the active kinds in a fixed order', () => {
    expect(activeKinds(selection({ date: '2026-03-03', speakers: ['s'], tags: ['t'] }))).toEqual(['tags', 'speakers', 'date']);
    expect(activeKinds(selection())).toEqual([]);
  });
});

describe('the choices', () => {
  it('offers each tag once, the upcoming meeting first seen, sorted ignoring case and accents', () => {
    const upcoming = [{ ...row('u'), tags: [{ id: 't1', name: 'zeta (upcoming)', hue: 1 }] }];
    const recordings = [
      { ...row('r1'), tags: [{ id: 't1', name: 'zeta (recording)', hue: 1 }, tag('t2', 'Émile')] },
      { ...row('r2'), tags: [tag('t3', 'alpha'), tag('t4', 'Beta'), tag('t5', 'eve')] },
    ];
    expect(availableTags(recordings, upcoming).map((t) => t.name)).toEqual(['alpha', 'Beta', 'Émile', 'eve', 'zeta (upcoming)']);
  });

  it('sorts speakers by label, a missing label first', () => {
    const recordings = [{ ...row('r'), speakers: [speaker('s1', 'bob'), { id: 's2', label: undefined as unknown as string, color: '1' }, speaker('s3', 'Ann')] }];
    expect(availableSpeakers(recordings, []).map((s) => s.id)).toEqual(['s2', 's3', 's1']);
  });

  it('collects the local days of upcoming meetings and recordings', () => {
    const dates = availableDates([row('r', { startedAt: at(2026, 3, 3, 23) })], [row('u', { startedAt: at(2026, 3, 9, 0) })]);
    expect([...dates].sort()).toEqual(['2026-03-03', '2026-03-09']);
  });
});

describe('the derived lists', () => {
  const recordings = [
    row('today', { startedAt: at(2026, 3, 5, 9), tags: ['A'] }),
    row('earlier', { startedAt: at(2026, 3, 3), tags: ['B'] }),
    row('old', { startedAt: at(2026, 1, 10), tags: ['A'] }),
  ];
  const upcoming = [row('next', { startedAt: at(2026, 3, 6), tags: ['A'] })];

  it('groups by date without a day, and counts recordings plus upcoming', () => {
    const view = deriveFilterView(recordings, upcoming, selection({ tags: ['A'] }), NOW);
    expect(view.groups.map((g) => [g.label, g.items.map((m) => m.id)])).toEqual([
      ['Today', ['today']],
      [new Date(2026, 0, 10).toLocaleDateString(undefined, { month: 'long', year: 'numeric' }), ['old']],
    ]);
    expect(view.filteredUpcoming.map((m) => m.id)).toEqual(['next']);
    expect(view.visibleCount).toBe(3);
    expect(view.anyActive).toBe(true);
  });

  it('gives a chosen day one group labelled with its short date, or none', () => {
    const day = deriveFilterView(recordings, upcoming, selection({ date: '2026-03-03' }), NOW);
    expect(day.groups).toEqual([{ label: shortDate(at(2026, 3, 3)), items: [recordings[1]] }]);
    expect(day.visibleCount).toBe(1);
    expect(deriveFilterView(recordings, upcoming, selection({ date: '2026-03-06' }), NOW).groups).toEqual([]);
  });
});

describe('pruning', () => {
  it.each([
    ['keeps the same set when all are offered', ['t1'], ['t1', 't2'], null],
    ['drops a tag no meeting carries any more', ['t1', 'gone'], ['t1'], ['t1']],
    ['an empty selection stays as it is', [], [], null],
  ])('%s', (_name, selected, offered, expected) => {
    const before = new Set(selected);
    const after = pruneIds(before, offered.map((id) => ({ id })));
    if (expected === null) expect(after).toBe(before);
    else expect([...after]).toEqual(expected);
  });

  it('clears a day no meeting has and returns the same selection when nothing changed', () => {
    const choices = { availableTags: [], availableSpeakers: [], availableDates: new Set(['2026-03-03']) };
    const kept = selection({ date: '2026-03-03' });
    expect(pruneSelection(kept, choices)).toBe(kept);
    expect(pruneSelection(selection({ date: '2026-03-04' }), choices).selectedDateKey).toBeNull();
  });
});

describe('useLibraryFilterView', () => {
  afterEach(() => act(() => useLibraryFilters.getState().clearAll()));

  it('prunes the store when the lists change', () => {
    const onlyOfDay = row('m', { startedAt: at(2026, 3, 3), tags: ['A'] });
    const other = row('n', { startedAt: at(2026, 3, 4), tags: ['B'] });
    act(() => {
      useLibraryFilters.getState().setSelectedTagIds(new Set(['A', 'B']));
      useLibraryFilters.getState().setSelectedDateKey('2026-03-03');
    });
    const { result, rerender } = renderHook(({ rows }) => useLibraryFilterView(rows, [], NOW), {
      initialProps: { rows: [onlyOfDay, other] },
    });
    expect(result.current.visibleCount).toBe(1);
    const tagsBefore = useLibraryFilters.getState().selectedTagIds;

    // The only meeting of the chosen day, and the only one tagged A, is deleted.
    rerender({ rows: [other] });
    const s = useLibraryFilters.getState();
    expect(s.selectedDateKey).toBeNull();
    expect([...s.selectedTagIds]).toEqual(['B']);
    expect(s.selectedTagIds).not.toBe(tagsBefore);
    expect(result.current.activeKinds).toEqual(['tags']);
    expect(result.current.groups.flatMap((g) => g.items.map((m) => m.id))).toEqual(['n']);
  });

  it('leaves the selection object alone when nothing was dropped', () => {
    act(() => useLibraryFilters.getState().setSelectedTagIds(new Set(['A'])));
    const before = useLibraryFilters.getState().selectedTagIds;
    const { rerender } = renderHook(({ rows }) => useLibraryFilterView(rows, [], NOW), {
      initialProps: { rows: [row('m', { tags: ['A'] })] },
    });
    rerender({ rows: [row('m', { tags: ['A'] }), row('n', { tags: ['B'] })] });
    expect(useLibraryFilters.getState().selectedTagIds).toBe(before);
  });
});

describe('the filter store', () => {
  afterEach(() => useLibraryFilters.getState().clearAll());

  it('takes a value or a function of the old one, and clears all three', () => {
    const s = () => useLibraryFilters.getState();
    s().setSelectedSpeakerIds(new Set(['a']));
    s().setSelectedSpeakerIds((old) => new Set([...old, 'b']));
    s().setSelectedDateKey((old) => old ?? '2026-03-03');
    s().setSelectedTagIds(new Set(['t']));
    expect([...s().selectedSpeakerIds]).toEqual(['a', 'b']);
    expect(s().selectedDateKey).toBe('2026-03-03');
    s().clearAll();
    expect([s().selectedTagIds.size, s().selectedSpeakerIds.size, s().selectedDateKey]).toEqual([0, 0, null]);
  });
});

describe('the filter texts and the month grid', () => {
  it.each([
    ['speaker', 0, 'Filter by speaker'],
    ['speaker', 1, 'Filtering by 1 speaker. Click to change'],
    ['tag', 3, 'Filtering by 3 tags. Click to change'],
  ] as const)('%s × %i', (noun, n, text) => expect(filterLabel(noun, n)).toBe(text));

  it('names a chosen day by its short date', () => {
    expect(dateFilterLabel(null)).toBe('Filter by date');
    expect(dateFilterLabel('2026-03-03')).toBe(`Filtering by ${shortDate(at(2026, 3, 3))}. Click to change`);
  });

  it.each([
    ['a month that starts on a Sunday', 2026, 2, '2026-03-01', '2026-04-11'],
    ['a month that starts on a Thursday', 2026, 0, '2025-12-28', '2026-02-07'],
  ])('%s', (_name, year, month, first, last) => {
    const cells = monthCells(year, month);
    expect(cells).toHaveLength(42);
    expect([cells[0]!.key, cells[41]!.key]).toEqual([first, last]);
    expect(cells.filter((c) => c.inMonth).length).toBe(new Date(year, month + 1, 0).getDate());
  });
});
