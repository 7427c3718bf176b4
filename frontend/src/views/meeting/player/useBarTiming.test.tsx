import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { SETTLE_MS } from './timeline';
import type { PlayerBarKind } from './types';
import { useBarTiming } from './useBarTiming';

const START = 1_000_000;

function setup(kind: PlayerBarKind, reduced = false) {
  vi.useFakeTimers({ now: (START + 130) * 1000, toFake: ['setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query) => ({ matches: reduced && query.includes('reduced-motion'), addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList,
  );
  return renderHook(({ k }: { k: PlayerBarKind }) => useBarTiming(k, START, 600, 'm1'), { initialProps: { k: kind } });
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  usePlaybackStore.setState({ meetingTime: 0, activeSegmentId: null, segments: [] });
});

describe('bar timing', () => {
  it('while live the strip grows each second; at 5 min 1 s the axis becomes 6 minutes', () => {
    const hook = setup('live');
    expect(hook.result.current.timing).toEqual({ axis: 300, edge: 130, head: 130 });
    act(() => vi.advanceTimersByTime(171_000));
    expect(hook.result.current.timing).toEqual({ axis: 360, edge: 301, head: 301 });
  });

  it('when the recording stops, axis, edge and playhead glide to the stored duration in 1.15 s', () => {
    const hook = setup('live');
    act(() => usePlaybackStore.getState().setPosition(40));
    hook.rerender({ k: 'ended' });
    expect(hook.result.current.timing).toEqual({ axis: 300, edge: 130, head: 130 });
    act(() => vi.advanceTimersByTime(SETTLE_MS / 2));
    const half = hook.result.current.timing;
    expect(half.axis).toBeGreaterThan(300);
    expect(half.axis).toBeLessThan(600);
    act(() => vi.advanceTimersByTime(SETTLE_MS));
    expect(hook.result.current.timing).toEqual({ axis: 600, edge: 600, head: 40 });
  });

  it.each([
    ['under reduced motion the change is instant', 'live', true],
    ['a bar that was never live starts settled', 'ended', false],
  ] as const)('%s', (_name, first, reduced) => {
    const hook = setup(first, reduced);
    hook.rerender({ k: 'ended' });
    expect(hook.result.current.timing).toEqual({ axis: 600, edge: 600, head: 0 });
  });

  it('the playhead follows the player and a seek sets it at once', () => {
    const hook = setup('ended');
    act(() => usePlaybackStore.getState().setPosition(75));
    expect(hook.result.current.head).toBe(75);
    act(() => hook.result.current.setHead(300));
    expect(hook.result.current.timing.head).toBe(300);
  });
});
