// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NoteRecord, RosterSpeaker, Screenshot, TranscriptLine } from '../types';
import { displayLines, unmutedLines } from './annotations';
import { summaryCopy, notesCopy } from './copy/copyText';
import { filterLines, filterOptions, pruneSelection, UNASSIGNED } from './filter/speakerFilter';
import { clampActive, findMatches, findStatus, stepMatch } from './find/matches';
import { createAutoScroll, type ScrollerLike } from './live/autoScroll';
import { nearestLine, NAVIGATE_RETRY_FRAMES, scrollWhenReady } from './nav/navigate';
import { AVATAR_RING_PX, charsPerLine, estimateItem, estimateLineHeight, textUnits } from './rows/estimate';
import { speakerLook } from './rows/speakerState';
import { buildTimeline, isHiddenLine } from './timeline';
import { rowTime, gutterTime, meetingStartOf } from './timeFormat';
import { noteRecord, segment } from '../testing/fixtures';

const line = (id: string, extra: Partial<TranscriptLine> = {}) => ({ ...segment(id, 'hello'), ...extra }) as TranscriptLine;

const note = (id: string, extra: Partial<NoteRecord> = {}): NoteRecord =>
  noteRecord({ id, meetingId: 'm', text: 'n', createdAt: 0, updatedAt: 0, ...extra });

describe('display lists', () => {
  const roster: RosterSpeaker[] = [{ id: 'ann', label: 'Ann', color: 5 }];

  it('recolours lines to the roster’s current colour and keeps unchanged lines as the same objects', () => {
    const stale = line('a', { speakerId: 'ann', speakerColor: 2 });
    const fresh = line('b', { speakerId: 'ann', speakerColor: 5 });
    const other = line('c', { speakerId: 'bob', speakerColor: 3 });
    const shown = displayLines([stale, fresh, other], new Map(), roster);
    expect(shown[0]).toMatchObject({ speakerColor: 5 });
    expect(shown[1]).toBe(fresh);
    expect(shown[2]).toBe(other);
  });

  it('lays overrides over the lines until the lines carry them', () => {
    const plain = line('a', { important: false });
    expect(displayLines([plain], new Map([['a', { important: true, redacted: false }]]), [])[0]).toMatchObject({ important: true });
    const carried = line('a', { important: true, redacted: false });
    expect(displayLines([carried], new Map([['a', { important: true, redacted: false }]]), [])[0]).toBe(carried);
  });

  it.each([
    ['microphone muted', { micMuted: true, systemMuted: false }, ['c', 'ps']],
    ['system muted', { micMuted: false, systemMuted: true }, ['c', 'pm']],
    ['nothing muted', { micMuted: false, systemMuted: false }, ['c', 'pm', 'ps']],
  ])('leaves out pending speech of a muted source (%s); committed lines always stay', (_name, mute, ids) => {
    const lines = [
      line('c', { source: 'microphone', state: 'committed' }),
      line('pm', { source: 'microphone', state: 'pending' }),
      line('ps', { source: 'weird', state: 'pending' }),
    ];
    expect(unmutedLines(lines, mute).map((l) => l.id)).toEqual(ids);
  });
});

describe('timeline', () => {
  it('orders equal times as line, unanchored note, screenshot, and anchors notes to their line', () => {
    const shot: Screenshot = { id: 'p', meetingId: 'm', startTime: 5 };
    const items = buildTimeline(
      [line('b', { startTime: 9 }), line('a', { startTime: 5 })],
      [note('loose', { startTime: 5 }), note('on-a', { segmentId: 'a' }), note('untimed')],
      [shot],
    );
    expect(items.map((i) => i.key)).toEqual(['s:a', 'n:loose', 'p:p', 's:b']);
    expect(items[0]).toMatchObject({ kind: 'segment', notes: [{ id: 'on-a' }] });
  });

  it('hides a live line without text but never a committed one', () => {
    expect(isHiddenLine(line('a', { state: 'pending', text: '  ' }))).toBe(true);
    expect(isHiddenLine(line('a', { state: 'pending', text: 'hi' }))).toBe(false);
    expect(isHiddenLine(line('a', { text: '' }))).toBe(false);
  });
});

describe('time formats', () => {
  it.each([
    [0, '+00:00'],
    [65.9, '+01:05'],
    [3599, '+59:59'],
    [3600, '+1:00:00'],
    [36125, '+10:02:05'],
  ])('relative %s s reads %s', (seconds, text) => {
    expect(rowTime(seconds, null)).toBe(text);
  });

  it('shows wall clock from the meeting start, with seconds in the prose gutter, and relative on request', () => {
    const start = new Date(2026, 0, 5, 9, 58, 30).getTime() / 1000;
    expect(rowTime(95, start)).toBe('10:00');
    expect(gutterTime(95, start)).toBe('10:00:05');
    expect(rowTime(95, start, true)).toBe('+01:35');
  });

  it('takes no wall-clock origin for an imported meeting', () => {
    expect(meetingStartOf({ id: 'm', title: null, state: 'ended', startedAt: 100, endedAt: 200, source: 'imported' })).toBeNull();
    expect(meetingStartOf({ id: 'm', title: null, state: 'ended', startedAt: 100, endedAt: 200 })).toBe(100);
  });
});

describe('find', () => {
  const lines = [
    { id: 'a', text: 'AAA' },
    { id: 'b', text: 'banana' },
  ];

  it('counts overlapping occurrences, case-insensitively, in line order', () => {
    expect(findMatches(lines, ' aa ')).toEqual([
      { segmentId: 'a', offset: 0 },
      { segmentId: 'a', offset: 1 },
    ]);
    expect(findMatches(lines, 'ana').map((m) => m.offset)).toEqual([1, 3]);
    expect(findMatches(lines, '   ')).toEqual([]);
  });

  it.each([
    [0, 3, true, 2],
    [2, 3, false, 0],
    [1, 3, false, 2],
    [0, 0, false, 0],
  ])('steps from %i of %i (backwards %s) to %i, wrapping', (active, count, backwards, next) => {
    expect(stepMatch(active, count, backwards)).toBe(next);
  });

  it.each([
    [4, 2, 1],
    [1, 2, 1],
    [3, 0, 0],
  ])('moves active %i to %i matches onto %i', (active, count, next) => {
    expect(clampActive(active, count)).toBe(next);
  });

  it('tells the count', () => {
    expect(findStatus(0, 0)).toBe('No results');
    expect(findStatus(2, 12)).toBe('3 of 12');
  });
});

describe('row height estimate', () => {
  it('derives characters per line from the width, with a reserve, at least 1', () => {
    expect(charsPerLine(100)).toBe(1);
    const raw = (800 - 240) / (18 * 0.4375);
    expect(charsPerLine(800)).toBeCloseTo(raw - 3);
  });

  it('counts CJK, kana, hangul and full-width characters wide', () => {
    expect(textUnits('abc')).toBe(3);
    expect(textUnits('日本語')).toBeCloseTo(3 / 0.4375);
    expect(textUnits('한カＡ')).toBeCloseTo(3 / 0.4375);
  });

  it('grows with wrapped lines, more for CJK, with room and gap', () => {
    const width = 800; // ~68 narrow characters a line
    // One line is shorter than the avatar ring, which sets the height.
    expect(estimateLineHeight('short', false, width, true)).toBe(8 + AVATAR_RING_PX);
    expect(estimateLineHeight('short', true, width, false)).toBe(16 + AVATAR_RING_PX + 4);
    expect(estimateLineHeight('x'.repeat(100), false, width, true)).toBe(8 + 54);
    expect(estimateLineHeight('語'.repeat(100), false, width, true)).toBe(8 + 4 * 27);
  });

  it('estimates screenshots at 15rem, hidden lines at 0 and unknown rows at 60 px', () => {
    expect(estimateItem({ kind: 'screenshot', key: 'p', time: 0, screenshot: { id: 'p', meetingId: 'm', startTime: 0 } }, 800, false, false)).toBe(240);
    expect(estimateItem({ kind: 'segment', key: 's', time: 0, line: line('a'), notes: [] }, 800, false, true)).toBe(0);
    expect(estimateItem(undefined, 800, false, false)).toBe(60);
  });
});

describe('speaker filter', () => {
  const roster: RosterSpeaker[] = [
    { id: 'ann', label: 'Ann', color: 1 },
    { id: 'bob', label: null, color: 2 },
  ];
  const lines = [line('1', { speakerId: 'ann' }), line('2', { speakerId: null }), line('3', { speakerId: 'bob' })];

  it('offers "Unassigned" first when a line has no speaker, then the meeting’s speakers', () => {
    expect(filterOptions(lines, roster).map((o) => o.label)).toEqual(['Unassigned', 'Ann', 'Unnamed voice']);
    expect(filterOptions([lines[0]!], roster).map((o) => o.key)).toEqual(['ann', 'bob']);
  });

  it('keeps only selected speakers’ lines, or unattributed ones for the unassigned key', () => {
    expect(filterLines(lines, new Set(['ann', UNASSIGNED])).map((l) => l.id)).toEqual(['1', '2']);
    expect(filterLines(lines, new Set())).toBe(lines);
  });

  it('drops a speaker removed from the meeting, and with it the filter when it was the only one', () => {
    const options = filterOptions(lines, [roster[0]!]);
    expect([...pruneSelection(new Set(['ann', 'bob']), options)]).toEqual(['ann']);
    expect(pruneSelection(new Set(['bob']), options).size).toBe(0);
    const kept = new Set(['ann']);
    expect(pruneSelection(kept, options)).toBe(kept);
  });
});

describe('copy texts', () => {
  it('puts the summary under the title, without its thinking part', () => {
    expect(summaryCopy({ saved: { content: '  Points  ' } }, '  Weekly ')).toBe('# Weekly\n\nPoints');
    expect(summaryCopy({ saved: { content: 'Points' } }, null)).toBe('# New recording\n\nPoints');
    expect(summaryCopy({ saved: { content: '   ' } }, 'T')).toBeNull();
    expect(summaryCopy({ saved: null }, 'T')).toBeNull();
  });

  it('copies nothing for empty notes', () => {
    expect(notesCopy('  \n ')).toBeNull();
    expect(notesCopy('a note')).toBe('a note');
  });
});

describe('speaker cell states', () => {
  it.each([
    ['a live line without speaker', { state: 'pending' }, null, 'listening', 'Listening…'],
    ['a tentative attribution', { speakerId: 's', speakerLabel: 'Ann', assignmentKind: 'tentative' }, null, 'tentative', 'Ann'],
    ['a tentative unnamed voice', { speakerId: 's', assignmentKind: 'tentative' }, null, 'tentative', 'Unnamed voice'],
    ['a committed line with a proposal', {}, { speakerId: 'p', label: 'Pat' }, 'maybe', 'Pat'],
    ['a matched line', { speakerId: 's', speakerLabel: 'Ann', assignmentKind: 'matched' }, null, 'matched', 'Ann'],
    ['nothing known', {}, null, 'unassigned', 'Unassigned'],
  ])('%s', (_name, fields, proposed, state, label) => {
    expect(speakerLook(line('a', fields as Partial<TranscriptLine>), proposed)).toMatchObject({ state, label });
  });
});

describe('live auto-scroll', () => {
  function rig(distance: number) {
    const el: ScrollerLike = { scrollTop: 0, scrollHeight: 1000, clientHeight: 200, clientWidth: 300, getBoundingClientRect: () => ({ left: 10 }) };
    el.scrollTop = 1000 - 200 - distance;
    const frames: (() => void)[] = [];
    const changes: boolean[] = [];
    const auto = createAutoScroll(() => el, (t) => changes.push(t), (cb) => frames.push(cb));
    return { el, auto, frames, changes, flush: () => frames.splice(0).forEach((f) => f()) };
  }

  it('follows growth to the bottom while tracking, but not while paused or detached', () => {
    const { el, auto } = rig(0);
    el.scrollHeight = 1500;
    auto.onGrowth();
    expect(el.scrollTop).toBe(1500);
    auto.setPaused(true);
    el.scrollHeight = 2000;
    auto.onGrowth();
    expect(el.scrollTop).toBe(1500);
    auto.setPaused(false);
    auto.detach();
    auto.onGrowth();
    expect(el.scrollTop).toBe(1500);
  });

  it.each([
    [30, true],
    [50, true],
    [51, false],
  ])('a wheel down re-checks on the next frame: %i px from the bottom tracks %s', (distance, tracking) => {
    const { auto, flush } = rig(distance);
    auto.onWheel(-1);
    expect(auto.tracking()).toBe(false);
    auto.onWheel(1);
    expect(auto.tracking()).toBe(false);
    flush();
    expect(auto.tracking()).toBe(tracking);
  });

  it('re-checks during and after a scrollbar drag only', () => {
    const { el, auto } = rig(0);
    auto.onPointerDown(100); // inside the content
    el.scrollTop = 0;
    auto.onScroll();
    expect(auto.tracking()).toBe(true);
    auto.onPointerDown(315); // right of the client width: the scrollbar
    auto.onScroll();
    expect(auto.tracking()).toBe(false);
    el.scrollTop = 790;
    auto.onPointerUp();
    expect(auto.tracking()).toBe(true);
  });

  it('"Jump to latest" tracks again and goes to the bottom; a reset tracks', () => {
    const { el, auto, changes } = rig(400);
    auto.detach();
    auto.jumpToLatest();
    expect(el.scrollTop).toBe(1000);
    expect(changes).toEqual([false, true]);
    auto.detach();
    auto.reset();
    expect(auto.tracking()).toBe(true);
  });
});

describe('navigating to a time', () => {
  afterEach(() => vi.restoreAllMocks());

  it('picks the nearest line by start, the first of equally near ones', () => {
    const lines = [line('a', { startTime: 10 }), line('b', { startTime: 20 }), line('c', { startTime: 30 })];
    expect(nearestLine(lines, 15)).toBe('a');
    expect(nearestLine(lines, 26)).toBe('c');
    expect(nearestLine([], 3)).toBeNull();
  });

  function frames() {
    const queue: (() => void)[] = [];
    return { raf: (cb: () => void) => queue.push(cb), cancel: () => queue.splice(0), step: () => queue.shift()?.() , queue };
  }

  it('retries on each frame until the line can be scrolled to', () => {
    const f = frames();
    let ready = false;
    const scrollToSegment = vi.fn(() => ready);
    scrollWhenReady({ current: { scrollToSegment } }, 'a', f.raf, f.cancel);
    f.step();
    f.step();
    ready = true;
    f.step();
    expect(scrollToSegment).toHaveBeenCalledTimes(4);
    expect(scrollToSegment).toHaveBeenLastCalledWith('a', { align: 'center', behavior: 'smooth' });
    expect(f.queue).toHaveLength(0);
  });

  it('gives up after 15 frames, also while no transcript has registered', () => {
    const f = frames();
    const handle: { current: { scrollToSegment?: () => boolean } } = { current: {} };
    scrollWhenReady(handle, 'a', f.raf, f.cancel);
    let steps = 0;
    while (f.queue.length > 0) {
      f.step();
      steps++;
    }
    expect(steps).toBe(NAVIGATE_RETRY_FRAMES);
  });

  it('gives up after the frames it is given', () => {
    const f = frames();
    const scrollToSegment = vi.fn(() => false);
    scrollWhenReady({ current: { scrollToSegment } }, 'a', f.raf, f.cancel, 10);
    while (f.queue.length > 0) f.step();
    expect(scrollToSegment).toHaveBeenCalledTimes(11);
  });
});
