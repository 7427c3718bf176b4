import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { STREAM_RENDER_MS, useThrottled } from './StreamingAnswer';
import { ThinkingPanel } from './ThinkingPanel';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useThrottled', () => {
  it('shows the first change at once and later ones at the end of the window, newest first', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ v }) => useThrottled(v, STREAM_RENDER_MS), { initialProps: { v: '' } });
    rerender({ v: 'a' });
    expect(result.current).toBe('a');
    rerender({ v: 'ab' });
    rerender({ v: 'abc' });
    expect(result.current).toBe('a');
    act(() => vi.advanceTimersByTime(STREAM_RENDER_MS - 1));
    expect(result.current).toBe('a');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('abc');
    act(() => vi.advanceTimersByTime(STREAM_RENDER_MS * 3));
    rerender({ v: 'abcd' });
    expect(result.current).toBe('abcd');
  });
});

describe('ThinkingPanel', () => {
  it.each([
    ['while thinking without text', '', true, 'Thinking...', '...'],
    ['after thinking', 'weighed options', false, 'Thinking', 'weighed options'],
  ])('%s', (_name, text, thinking, label, body) => {
    render(<ThinkingPanel text={text} thinking={thinking} />);
    expect(screen.getByRole('button').textContent).toBe(label);
    expect(screen.getByTestId('thinking-text').textContent).toBe(body);
  });

  it('is absent without thinking', () => {
    const { container } = render(<ThinkingPanel text="" thinking={false} />);
    expect(container.innerHTML).toBe('');
  });
});
