import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useFlash } from './hooks';

describe('useFlash', () => {
  afterEach(() => vi.useRealTimers());

  it('stays raised for its time, and a second raise starts the time again', () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useFlash(2000));
    expect(result.current.on).toBe(false);
    act(() => result.current.raise());
    expect(result.current.on).toBe(true);
    act(() => vi.advanceTimersByTime(1500));
    act(() => result.current.raise());
    act(() => vi.advanceTimersByTime(1500));
    expect(result.current.on).toBe(true);
    act(() => vi.advanceTimersByTime(500));
    expect(result.current.on).toBe(false);
    act(() => result.current.raise());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
