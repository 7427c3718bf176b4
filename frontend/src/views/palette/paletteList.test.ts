// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PaletteAction, PaletteSearchResult } from './paletteItems';
import { buildPaletteList, keepsPreviousResult, openingTab, tabCounts, type PaletteTab } from './paletteList';

const action = (id: string): PaletteAction => ({ id, icon: null, label: id, onSelect: () => {} });
const actions = [action('start'), action('settings')];
const recents = [{ id: 'r1', title: 'Recent' }];
const result: PaletteSearchResult = {
  meetings: [{ id: 'm1', title: 'Budget' }, { id: 'm2', title: 'Budget 2' }],
  people: [{ id: 'p1', label: 'Ann', isUser: false, meetingCount: 1, lastSeen: null }],
  segments: [{ segment: { id: 'g1', meetingId: 'm1', text: 'budget' }, meetingTitle: 'Budget', meetingStartedAt: null, speakerLabel: null }],
};

const list = (query: string, tab: PaletteTab, r: PaletteSearchResult | null = result) =>
  buildPaletteList({ query, tab, recents, result: r, actions, now: 0 }).map((row) =>
    row.groupLabel ? `${row.groupLabel}: ${row.item.id}` : row.item.id,
  );

describe('the palette list', () => {
  it.each<[string, PaletteTab, string[]]>([
    ['', 'all', ['Recent recordings: m-r1', 'Actions: a-start', 'a-settings']],
    ['', 'people', ['Recent recordings: m-r1', 'Actions: a-start', 'a-settings']],
    ['   ', 'segments', ['Recent recordings: m-r1', 'Actions: a-start', 'a-settings']],
    [
      'budget',
      'all',
      ['Recordings: m-m1', 'm-m2', 'People: p-p1', 'Transcript matches: s-g1', 'Actions: a-start', 'a-settings'],
    ],
    ['budget', 'meetings', ['Recordings: m-m1', 'm-m2']],
    ['budget', 'people', ['People: p-p1']],
    ['budget', 'segments', ['Transcript matches: s-g1']],
  ])('query %j on tab %s', (query, tab, expected) => {
    expect(list(query, tab)).toEqual(expected);
  });

  it('lists only the actions on All while no hits belong to the query', () => {
    expect(list('budget', 'all', null)).toEqual(['Actions: a-start', 'a-settings']);
    expect(list('budget', 'people', null)).toEqual([]);
  });
});

describe('tab counts', () => {
  it.each([
    ['', { all: 3, meetings: 1, people: 0, segments: 0 }],
    ['  ', { all: 3, meetings: 1, people: 0, segments: 0 }],
    ['budget', { all: 6, meetings: 2, people: 1, segments: 1 }],
  ])('query %j', (query, counts) => {
    expect(tabCounts({ query, recents, result, actions })).toEqual(counts);
  });
});

describe('keeping the earlier hits while a query loads', () => {
  it.each([
    ['bud', 'budg', true],
    ['budget', 'budg', true],
    ['bud', 'bud', true],
    ['budget', 'review', false],
    ['budget', 'xbudget', false],
    ['', 'b', false],
  ])('%j → %j: %s', (previous, next, keeps) => {
    expect(keepsPreviousResult(previous, next)).toBe(keeps);
  });
});

describe('the opening tab', () => {
  it.each([
    ['speaker', 'people'],
    ['speakers', 'people'],
    ['speakersReview', 'people'],
    ['home', 'all'],
    ['meeting', 'all'],
  ])('from %s: %s', (kind, tab) => {
    expect(openingTab(kind)).toBe(tab);
  });
});
