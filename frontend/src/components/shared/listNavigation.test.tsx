import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useListNavigation } from './hooks';

const key = (k: string) => ({ key: k, preventDefault() {} });

describe('list navigation', () => {
  it('moves clamped to the ends, chooses with Enter, closes with Escape', () => {
    const onChoose = vi.fn();
    const onClose = vi.fn();
    const keys = ['a', 'b', 'c'];
    const { result } = renderHook(() => useListNavigation(keys, { onChoose, onClose }));
    expect(result.current.selectedKey).toBe('a');
    act(() => result.current.onKeyDown(key('ArrowUp')));
    expect(result.current.selectedIndex).toBe(0);
    act(() => result.current.move(5));
    expect(result.current.selectedKey).toBe('c');
    act(() => result.current.onKeyDown(key('ArrowUp')));
    act(() => result.current.onKeyDown(key('Enter')));
    expect(onChoose).toHaveBeenCalledWith('b');
    act(() => result.current.onKeyDown(key('Escape')));
    expect(onClose).toHaveBeenCalled();
    act(() => result.current.reset());
    expect(result.current.selectedKey).toBe('a');
  });

  it('falls back to the first row when the selected key leaves the list', () => {
    const { result, rerender } = renderHook(({ keys }) => useListNavigation(keys), { initialProps: { keys: ['a', 'b'] } });
    act(() => result.current.select('b'));
    expect(result.current.selectedIndex).toBe(1);
    rerender({ keys: ['c', 'a'] });
    expect(result.current.selectedKey).toBe('c');
  });
});
