// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { shortDate, time } from '../../format/dates';
import {
  meetingDetail,
  meetingItem,
  readSearchResult,
  segmentDetail,
  segmentItem,
  snippet,
  speakerItem,
  type PaletteItem,
} from './paletteItems';

const start = 1_772_529_600; // a fixed start; the date and time parts use the user's locale

describe('meeting detail', () => {
  it.each([
    ['no end', null, ''],
    ['an end equal to the start', start, ''],
    ['an end before the start', start - 10, ''],
    ['45 seconds', start + 45, ' · 45s'],
    ['12 minutes', start + 12 * 60 + 30, ' · 12m'],
    ['1 hour 5 minutes', start + 3900, ' · 1h 5m'],
  ])('%s', (_, endedAt, tail) => {
    expect(meetingDetail({ startedAt: start, endedAt })).toBe(`${shortDate(start)} · ${time(start)}${tail}`);
  });

  it('names an untitled meeting "New recording" and keys it by "m-" and its id', () => {
    expect(meetingItem({ id: 'x', title: '', startedAt: start })).toMatchObject({ id: 'm-x', meetingId: 'x', title: 'New recording' });
  });
});

describe('speaker item', () => {
  const now = start + 5 * 60;
  it.each([
    [{ isUser: true, label: 'Ann' }, 'You'],
    [{ isUser: false, label: 'Ann' }, 'Ann'],
    [{ isUser: false, label: '  ' }, 'Unnamed speaker'],
    [{ isUser: false, label: null }, 'Unnamed speaker'],
  ])('%o is named %s', (p, name) => {
    expect(speakerItem({ id: 's', meetingCount: 2, lastSeen: null, ...p }, now)).toMatchObject({ id: 'p-s', name });
  });

  it.each([
    [1, null, '1 meeting'],
    [3, null, '3 meetings'],
    [3, start, '3 meetings · seen 5m ago'],
    [0, now - 86400, '0 meetings · seen yesterday'],
  ])('%i meetings, last seen %s: %s', (meetingCount, lastSeen, detail) => {
    const item = speakerItem({ id: 's', label: 'A', isUser: false, meetingCount, lastSeen }, now);
    expect(item.kind === 'speaker' && item.detail).toBe(detail);
  });
});

describe('transcript hit', () => {
  it.each([
    ['a'.repeat(90), 'a'.repeat(90)],
    ['a'.repeat(91), `${'a'.repeat(90)}…`],
  ])('cuts the line to 90 characters (%#)', (text, expected) => {
    expect(snippet(text)).toBe(expected);
  });

  const hit = (over: Partial<{ meetingTitle: string | null; speakerLabel: string | null; meetingStartedAt: number | null }>) =>
    segmentItem({
      segment: { id: 'g1', meetingId: 'm1', text: 'budget talk' },
      meetingTitle: 'Weekly',
      speakerLabel: 'Ann',
      meetingStartedAt: start,
      ...over,
    }) as Extract<PaletteItem, { kind: 'segment' }>;

  it.each([
    [{}, `Ann · in Weekly · ${shortDate(start)}`],
    [{ meetingTitle: null }, `Ann · in New recording · ${shortDate(start)}`],
    [{ speakerLabel: null }, `in Weekly · ${shortDate(start)}`],
    [{ meetingStartedAt: null }, 'Ann · in Weekly'],
  ])('%o reads %s', (over, detail) => {
    expect(segmentDetail(hit(over))).toBe(detail);
  });

  it('opens the hit’s meeting and keys it by "s-" and the segment id', () => {
    expect(hit({})).toMatchObject({ id: 's-g1', meetingId: 'm1' });
  });
});

describe('reading the search answer', () => {
  it('gives three empty lists for nothing readable', () => {
    expect(readSearchResult(null)).toEqual({ meetings: [], people: [], segments: [] });
  });

  it('leaves out entries without their ids', () => {
    const r = readSearchResult({
      meetings: [{ id: 'm1' }, { title: 'no id' }],
      people: [{ id: 'p1', label: 'Ann', isUser: false, meetingCount: 2, lastSeen: 5 }, { label: 'x' }],
      segments: [{ segment: { id: 'g1', meetingId: 'm1', text: 't' }, meetingTitle: 'W' }, { segment: { id: 'g2' } }],
    });
    expect([r.meetings.length, r.people.length, r.segments.length]).toEqual([1, 1, 1]);
  });
});
