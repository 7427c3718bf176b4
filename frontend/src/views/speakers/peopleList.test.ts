// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  emptyListText,
  everyoneHiddenSilent,
  keepsPreviousResults,
  pipsTooltip,
  rowMeta,
  rowName,
  silentCount,
  silentToggleText,
  visiblePeople,
  voicePrintPips,
  type ListState,
} from './peopleList';
import type { SpeakerEntry } from './types';

const person = (id: string, patch: Partial<SpeakerEntry> = {}): SpeakerEntry => ({
  id,
  label: id,
  color: 1,
  isUser: false,
  meetingCount: 1,
  totalSpeakingDurationMs: 1000,
  lastSeen: null,
  voiceRefCount: 0,
  unreviewedRefCount: 0,
  ambiguousRefCount: 0,
  groups: [],
  ...patch,
});

const state = (patch: Partial<ListState> = {}): ListState => ({ sort: 'active', groupId: null, showSilent: false, searching: false, ...patch });
const ids = (rows: SpeakerEntry[]) => rows.map((r) => r.id);

describe('voice-print pips', () => {
  it.each([
    ['none', { voiceRefCount: 0, unreviewedRefCount: 0, ambiguousRefCount: 0 }, ['empty', 'empty', 'empty'], 'No voice prints yet'],
    ['one of each', { voiceRefCount: 3, unreviewedRefCount: 1, ambiguousRefCount: 1 }, ['confirmed', 'unreviewed', 'ambiguous'], '3 of 3 voice prints · 1 to review'],
    ['two confirmed', { voiceRefCount: 2, unreviewedRefCount: 0, ambiguousRefCount: 0 }, ['confirmed', 'confirmed', 'empty'], '2 of 3 voice prints'],
    ['negative counts count as 0', { voiceRefCount: 1, unreviewedRefCount: -2, ambiguousRefCount: -1 }, ['confirmed', 'empty', 'empty'], '1 of 3 voice prints'],
    ['more to check than filled', { voiceRefCount: 1, unreviewedRefCount: 1, ambiguousRefCount: 1 }, ['unreviewed', 'ambiguous', 'empty'], '1 of 3 voice prints · 1 to review'],
  ])('%s', (_n, counts, pips, tooltip) => {
    expect(voicePrintPips(counts)).toEqual(pips);
    expect(pipsTooltip(counts)).toBe(tooltip);
  });
});

describe('which people the list shows, in which order', () => {
  const me = person('me', { isUser: true, label: 'Me', totalSpeakingDurationMs: 0, lastSeen: 5 });
  const zoe = person('zoe', { label: 'Zoë', totalSpeakingDurationMs: 5000, lastSeen: 30 });
  const adam = person('adam', { label: 'adam', totalSpeakingDurationMs: 9000, lastSeen: null });
  const unnamed = person('anon', { label: null, totalSpeakingDurationMs: 100, lastSeen: 10 });
  const quiet = person('quiet', { label: 'Quiet', totalSpeakingDurationMs: 0, groups: [{ id: 'g1', name: 'G', hue: 1 }] });
  const all = [zoe, unnamed, me, adam, quiet];

  it.each([
    ['active keeps the back end order, user first', state(), ['me', 'zoe', 'anon', 'adam']],
    ['name: case and accents aside, unnamed last', state({ sort: 'name' }), ['me', 'adam', 'zoe', 'anon']],
    ['recent: null seen counts as 0', state({ sort: 'recent' }), ['me', 'zoe', 'anon', 'adam']],
    ['speaking time', state({ sort: 'speaking' }), ['me', 'adam', 'zoe', 'anon']],
    ['silent people shown on request', state({ showSilent: true }), ['me', 'zoe', 'anon', 'adam', 'quiet']],
    ['a search shows silent people and leaves the user in place', state({ searching: true, sort: 'name' }), ['adam', 'me', 'quiet', 'zoe', 'anon']],
    ['a group keeps only its members', state({ groupId: 'g1', showSilent: true }), ['quiet']],
  ])('%s', (_n, s, expected) => {
    expect(ids(visiblePeople(all, s))).toEqual(expected);
  });

  it('counts the silent people of the group and says when they are all hidden', () => {
    expect(silentCount(all, null)).toBe(1);
    expect(everyoneHiddenSilent(all, 'g1', false)).toBe(true);
    expect(everyoneHiddenSilent(all, 'g1', true)).toBe(false);
    expect(everyoneHiddenSilent(all, null, false)).toBe(false);
    expect(everyoneHiddenSilent([], null, false)).toBe(false);
  });
});

describe('list words', () => {
  it.each([
    [1, false, "Show 1 person who hasn't spoken yet"],
    [3, true, "Hide 3 people who haven't spoken yet"],
  ])('silent toggle for %i (shown: %s)', (n, shown, text) => expect(silentToggleText(n, shown)).toBe(text));

  it.each([
    [{ search: 'bo', allHiddenSilent: true, groupId: 'g' }, 'No people match "bo".'],
    [{ search: '', allHiddenSilent: true, groupId: 'g' }, "Everyone here is hidden because they haven't spoken yet."],
    [{ search: '', allHiddenSilent: false, groupId: 'g' }, 'No one in this group yet. Add people from their profile.'],
    [{ search: '', allHiddenSilent: false, groupId: null }, "No speakers yet. They'll appear here as soon as you record."],
  ])('empty list %#', (opts, text) => expect(emptyListText(opts)).toBe(text));

  it.each([
    [{ isUser: true, label: '' }, { text: 'You', you: false }],
    [{ isUser: true, label: 'YOU' }, { text: 'You', you: false }],
    [{ isUser: true, label: 'Ada' }, { text: 'Ada', you: true }],
    [{ isUser: false, label: 'Bo' }, { text: 'Bo', you: false }],
    [{ isUser: false, label: null }, null],
  ])('row name %#', (entry, name) => expect(rowName(entry)).toEqual(name));

  it.each([
    [person('a', { meetingCount: 1, totalSpeakingDurationMs: 125_000, lastSeen: 1000 - 120 }), '1 meeting · 2m of speech · seen 2m ago'],
    [person('a', { meetingCount: 2, totalSpeakingDurationMs: 0 }), "2 meetings · hasn't spoken yet"],
    [person('a', { meetingCount: 0, totalSpeakingDurationMs: 0, isUser: true }), ''],
  ])('meta line %#', (entry, meta) => expect(rowMeta(entry, 1000)).toBe(meta));

  it.each([
    ['al', 'ali', true],
    ['ali', 'al', true],
    ['ali', 'bo', false],
    ['', 'a', true],
  ])('results of "%s" stay while "%s" loads: %s', (a, b, keeps) => expect(keepsPreviousResults(a, b)).toBe(keeps));
});
