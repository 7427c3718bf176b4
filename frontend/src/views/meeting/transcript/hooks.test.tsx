import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAudioLevels } from '../../../components/health/levels';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { PageContext, type PageServices } from '../../../windows/PageContext';
import type { NoteRecord, Screenshot, TranscriptLine, TranscriptScrollHandle } from '../types';
import { useSegmentAnnotations } from './annotations';
import { MATCH, MATCH_ACTIVE, paintHighlights } from './find/highlight';
import { usePlaybackFollow } from './pane/usePlaybackFollow';
import { numberNotes } from '../notes/numbering';
import { useTimeline } from './pane/useTimeline';
import { createWatcher, WATCH_FRAMES } from './rows/scrollWatch';
import { segment } from '../testing/fixtures';
import { meetingPage } from '../testing/meetingPage';
import { buildTimeline } from './timeline';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  usePlaybackStore.setState({ segments: [], activeSegmentId: null, meetingTime: 0 });
  useAudioLevels.setState({ muteState: { micMuted: false, systemMuted: false } });
});

describe('annotations', () => {
  it('sends both flags, the other one from the override, else the line, and shows the change at once', async () => {
    const fake = meetingPage();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <PageContext.Provider value={{ bridge: fake.bridge } as unknown as PageServices}>{children}</PageContext.Provider>
    );
    const lines = [segment('a', 'x', { redacted: true }) as TranscriptLine];
    const { result } = renderHook(() => useSegmentAnnotations(lines, []), { wrapper });
    act(() => result.current.annotate(result.current.displaySegments[0]!, 'important', true));
    expect(result.current.displaySegments[0]).toMatchObject({ important: true, redacted: true });
    act(() => result.current.annotate(lines[0]!, 'redacted', false));
    await act(async () => {});
    expect(fake.callsOf('db_update_segment_annotations')).toEqual([
      { segmentId: 'a', important: true, redacted: true },
      { segmentId: 'a', important: true, redacted: false },
    ]);
  });

  it('splits committed and pending lines and drops pending speech of a muted microphone', () => {
    const lines = [
      segment('c', 'done') as TranscriptLine,
      { ...segment('p', 'talking'), state: 'pending' } as TranscriptLine,
      { ...segment('q', 'other', { source: 'system' }), state: 'pending' } as TranscriptLine,
    ];
    const { result } = renderHook(() => useSegmentAnnotations(lines, []));
    expect(result.current.committedSegments.map((l) => l.id)).toEqual(['c']);
    expect(result.current.pendingSegments.map((l) => l.id)).toEqual(['p', 'q']);
    act(() => useAudioLevels.setState({ muteState: { micMuted: true, systemMuted: false } }));
    expect(result.current.liveSegments.map((l) => l.id)).toEqual(['c', 'q']);
    expect(result.current.pendingSegments.map((l) => l.id)).toEqual(['q']);
  });

  it('hands back the same committed list while only pending lines change', () => {
    const done = segment('c', 'done') as TranscriptLine;
    const talking = (text: string) => ({ ...segment('p', text), state: 'pending' }) as TranscriptLine;
    const roster: never[] = [];
    const { result, rerender } = renderHook((lines: TranscriptLine[]) => useSegmentAnnotations(lines, roster), {
      initialProps: [done, talking('')],
    });
    const committed = result.current.committedSegments;
    rerender([done, talking('now talking')]);
    expect(result.current.committedSegments).toBe(committed);
    rerender([done, { ...talking('now talking'), state: 'committed' }]);
    expect(result.current.committedSegments.map((l) => l.id)).toEqual(['c', 'p']);
  });
});

describe('find highlights', () => {
  class FakeHighlight {
    ranges: Range[];
    constructor(...ranges: Range[]) {
      this.ranges = ranges;
    }
  }

  it('marks every occurrence in the rendered text and the active one apart, across text nodes', () => {
    const registry = new Map<string, FakeHighlight>();
    vi.stubGlobal('CSS', { highlights: registry });
    vi.stubGlobal('Highlight', FakeHighlight);
    const el = document.createElement('span');
    el.append('aa', document.createTextNode('a b'));
    paintHighlights([{ element: el, activeOrdinal: 1 }], 'aa');
    expect(registry.get(MATCH)!.ranges.map((r) => r.toString())).toEqual(['aa']);
    const active = registry.get(MATCH_ACTIVE)!.ranges;
    expect(active.map((r) => r.toString())).toEqual(['aa']);
    expect(active[0]!.startContainer.textContent).toBe('aa');
    expect(active[0]!.startOffset).toBe(1);
  });

  it('draws nothing without the registry', () => {
    vi.stubGlobal('CSS', undefined);
    expect(() => paintHighlights([{ element: document.createElement('span'), activeOrdinal: 0 }], 'a')).not.toThrow();
  });
});

describe('scrolling to an item of the virtual list', () => {
  function rig() {
    const queue: (() => void)[] = [];
    const watcher = createWatcher((cb) => queue.push(cb), () => queue.splice(0));
    const scroller = { scrollTop: 0, getBoundingClientRect: () => ({ top: 0, bottom: 500, height: 500 }) } as unknown as HTMLElement;
    let rendered: HTMLElement | null = null;
    const issue = vi.fn();
    const target = { issue, element: () => rendered };
    const show = (top: number) => {
      rendered = { getBoundingClientRect: () => ({ top, bottom: top + 40, height: 40 }) } as unknown as HTMLElement;
    };
    const step = () => queue.shift()?.();
    return { watcher, scroller, target, issue, show, step, queue };
  }

  it('jumps instantly to an item not rendered yet, and stops once it is in view', () => {
    const r = rig();
    r.watcher.watch(r.scroller, r.target, 0);
    expect(r.issue).toHaveBeenLastCalledWith(true);
    r.scroller.scrollTop = 100;
    r.show(200);
    r.step();
    expect(r.queue).toHaveLength(0);
  });

  it('issues the scroll again, instantly, when the position stalls for two frames', () => {
    const r = rig();
    r.show(900);
    r.watcher.watch(r.scroller, r.target, 0);
    expect(r.issue).toHaveBeenLastCalledWith(false);
    r.step();
    r.step();
    expect(r.issue).toHaveBeenCalledTimes(2);
    expect(r.issue).toHaveBeenLastCalledWith(true);
  });

  it('gives up after 20 frames and ends when the user takes over', () => {
    const r = rig();
    r.show(900);
    r.watcher.watch(r.scroller, r.target, 0);
    let frames = 0;
    while (r.queue.length > 0 && frames < 100) {
      r.scroller.scrollTop += 1;
      r.step();
      frames++;
    }
    expect(frames).toBe(WATCH_FRAMES);
    r.watcher.watch(r.scroller, r.target, 0);
    r.watcher.cancel();
    expect(r.queue).toHaveLength(0);
  });
});

describe('following playback', () => {
  const lines = [segment('a', 'one'), segment('b', 'two', { startTime: 5 }), segment('c', 'three', { startTime: 9 })] as TranscriptLine[];

  it('publishes the lines while the audio is loaded and an empty list on unmount', () => {
    const handle = { current: {} as TranscriptScrollHandle };
    const { rerender, unmount } = renderHook(({ loaded }) => usePlaybackFollow(lines, loaded, false, handle), { initialProps: { loaded: false } });
    expect(usePlaybackStore.getState().segments).toEqual([]);
    rerender({ loaded: true });
    expect(usePlaybackStore.getState().segments).toEqual([
      { id: 'a', startTime: 0 },
      { id: 'b', startTime: 5 },
      { id: 'c', startTime: 9 },
    ]);
    unmount();
    expect(usePlaybackStore.getState().segments).toEqual([]);
  });

  it('while playing, scrolls a newly active line to the top unless it is wholly visible', () => {
    const scrollToSegment = vi.fn(() => true);
    const visible = new Set(['b']);
    const handle = { current: { scrollToSegment, isSegmentVisible: (id: string) => visible.has(id) } };
    renderHook(() => usePlaybackFollow(lines, true, true, handle));
    act(() => usePlaybackStore.getState().setPosition(6));
    expect(scrollToSegment).not.toHaveBeenCalled();
    act(() => usePlaybackStore.getState().setPosition(9.5));
    expect(scrollToSegment).toHaveBeenCalledWith('c', { align: 'start', behavior: 'smooth', offset: 24 });
  });
});

describe('timeline kept on the committed lines', () => {
  type Meeting = { lines: TranscriptLine[]; notes: NoteRecord[]; shots: Screenshot[] };
  const at = (id: string, startTime: number, state?: 'committed' | 'pending' | 'partial', text = id) =>
    ({ ...segment(id, text, { startTime, endTime: startTime + 1 }), ...(state ? { state } : {}) }) as TranscriptLine;
  const note = (id: string, fields: Partial<NoteRecord>): NoteRecord => ({
    id, meetingId: 'm', segmentId: null, text: id, startTime: null, createdAt: 0, updatedAt: 0, ...fields,
  });
  // Two sources: the system's pending line started before the microphone's last committed one.
  const start = (): Meeting => ({
    lines: [at('a', 0, 'committed'), at('b', 4, 'committed'), at('c', 8, 'committed'), at('ps', 6, 'pending'), at('pm', 10, 'partial')],
    notes: [note('loose', { startTime: 6 }), note('on-b', { segmentId: 'b' })],
    shots: [{ id: 'shot', meetingId: 'm', startTime: 10 }],
  });
  const replace = (m: Meeting, id: string, fields: Partial<TranscriptLine>): Meeting => ({
    ...m,
    lines: m.lines.map((l) => (l.id === id ? ({ ...l, ...fields } as TranscriptLine) : l)),
  });

  it.each<[string, (m: Meeting) => Meeting]>([
    ['a word on a pending line', (m) => replace(m, 'pm', { text: 'pm and more' })],
    ['a pending line moved to a committed line’s time, listed after it', (m) => replace(m, 'ps', { startTime: 4 })],
    ['a pending line listed before a committed line of the same time', (m) => ({ ...m, lines: [at('early', 8, 'pending'), ...m.lines] })],
    ['a pending line at the time of a note and a screenshot', (m) => replace(m, 'ps', { startTime: 10 })],
    ['an appended pending line', (m) => ({ ...m, lines: [...m.lines, at('new', 12, 'pending')] })],
    ['a pending line committed', (m) => replace(m, 'pm', { state: 'committed', text: 'final' })],
    ['a pending line committed at a committed line’s time', (m) => replace(m, 'ps', { state: 'committed', startTime: 8 })],
    ['both pending lines committed, and a line spoken before them', (m) => ({
      ...m,
      lines: [at('a', 0, 'committed'), at('b', 4, 'committed'), at('c', 8, 'committed'), at('ps', 6, 'committed'), at('pm', 10, 'committed'), at('z', 1, 'committed')],
    })],
    ['a committed line deleted', (m) => ({ ...m, lines: m.lines.filter((l) => l.id !== 'b') })],
    ['a committed line corrected', (m) => replace(m, 'b', { text: 'b corrected', speakerId: 'ann' })],
    ['a committed line moved to another time', (m) => replace(m, 'a', { startTime: 9 })],
    ['two committed lines swapped', (m) => ({ ...m, lines: [m.lines[1]!, m.lines[0]!, ...m.lines.slice(2)] })],
    ['a pending line deleted', (m) => ({ ...m, lines: m.lines.filter((l) => l.id !== 'ps') })],
    ['a note added to a committed line', (m) => ({ ...m, notes: [...m.notes, note('on-c', { segmentId: 'c' })] })],
    ['a note anchored to a pending line', (m) => ({ ...m, notes: [...m.notes, note('on-pm', { segmentId: 'pm' })] })],
    ['a screenshot added', (m) => ({ ...m, shots: [...m.shots, { id: 'late', meetingId: 'm', startTime: 6 }] })],
    ['every line pending', (m) => ({ ...m, lines: m.lines.map((l) => ({ ...l, state: 'pending' }) as TranscriptLine) })],
    ['a stored transcript without states', (m) => ({ ...m, lines: [at('x', 3), at('y', 1)] })],
  ])('equals the timeline built whole after %s', (_name, edit) => {
    const first = start();
    const { result, rerender } = renderHook((m: Meeting) => useTimeline(m.lines, m.notes, m.shots), { initialProps: first });
    expect(result.current.items).toEqual(buildTimeline(first.lines, first.notes, first.shots));
    const next = edit(first);
    rerender(next);
    const whole = buildTimeline(next.lines, next.notes, next.shots);
    expect(result.current.items).toEqual(whole);
    expect(result.current.numbering).toEqual(numberNotes(whole));
  });

  it('keeps the committed items while only pending lines change', () => {
    const first = start();
    const { result, rerender } = renderHook((m: Meeting) => useTimeline(m.lines, m.notes, m.shots), { initialProps: first });
    const committedItems = () => result.current.items.filter((i) => i.kind !== 'segment' || i.line.state === 'committed');
    const before = committedItems();
    rerender(replace(first, 'pm', { text: 'pm and more' }));
    committedItems().forEach((item, i) => expect(item).toBe(before[i]));
    rerender(replace(first, 'c', { text: 'c corrected' }));
    expect(committedItems().find((i) => i.key === 's:c')).not.toBe(before.find((i) => i.key === 's:c'));
  });
});
