import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAudioLevels } from '../../../components/health/levels';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { PageContext, type PageServices } from '../../../windows/PageContext';
import type { TranscriptLine, TranscriptScrollHandle } from '../types';
import { useSegmentAnnotations } from './annotations';
import { MATCH, MATCH_ACTIVE, paintHighlights } from './find/highlight';
import { usePlaybackFollow } from './pane/usePlaybackFollow';
import { createWatcher, WATCH_FRAMES } from './rows/scrollWatch';
import { fakeBridge, segment } from './testing/paneRig';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  usePlaybackStore.setState({ segments: [], activeSegmentId: null, meetingTime: 0 });
  useAudioLevels.setState({ muteState: { micMuted: false, systemMuted: false } });
});

describe('annotations', () => {
  it('sends both flags, the other one from the override, else the line, and shows the change at once', async () => {
    const fake = fakeBridge();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <PageContext.Provider value={{ bridge: fake.bridge } as unknown as PageServices}>{children}</PageContext.Provider>
    );
    const lines = [segment('a', 'x', { redacted: true }) as TranscriptLine];
    const { result } = renderHook(() => useSegmentAnnotations(lines, []), { wrapper });
    act(() => result.current.annotate(result.current.displaySegments[0]!, 'important', true));
    expect(result.current.displaySegments[0]).toMatchObject({ important: true, redacted: true });
    act(() => result.current.annotate(lines[0]!, 'redacted', false));
    await act(async () => {});
    expect(fake.calls('db_update_segment_annotations')).toEqual([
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
