import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { LiveTextReveal } from './LiveTextReveal';
import { listeningCaret, nextRevealStep, settleReveal } from './reveal';

const fixed = { random: () => 0.5 };

describe('what a changed text shows at once', () => {
  it.each([
    ['caught up', 10, 10, false, 10],
    ['immediate (reduced motion or instant)', 2, 200, true, 200],
    ['a shrink clamps', 50, 12, false, 12],
    ['a shrink to empty', 5, 0, false, 0],
    ['the first text after empty starts at one', 0, 20, false, 1],
    ['90 behind stays', 10, 100, false, 10],
    ['91 behind jumps to 90 behind', 10, 101, false, 11],
    ['a 200-character paste shows all but the last 90', 0, 200, false, 110],
  ])('%s', (_, count, length, immediate, shown) => {
    expect(settleReveal(count, length, { immediate })).toBe(shown);
  });
});

describe('the next step of a reveal', () => {
  it('stops once caught up', () => {
    expect(nextRevealStep(10, 10, fixed)).toBeNull();
  });

  it.each([
    // behind, count after the burst
    [90, 6],
    [49, 4],
  ])('more than 48 behind (%i) reveals ceil(behind/16) every 8 ms', (behind, burst) => {
    expect(nextRevealStep(0, behind, fixed)).toEqual({ delayMs: 8, count: burst });
  });

  it.each([
    // pace window, behind, step
    [1000, 10, 64],
    [300, 10, 30],
    [100, 20, 12],
    [1000, 48, 20.833333333333332],
  ])('a pace window of %i ms over %i behind steps one character every %d ms (clamped 12–64)', (paceWindowMs, behind, delay) => {
    expect(nextRevealStep(0, behind, { ...fixed, paceWindowMs })).toEqual({ delayMs: delay, count: 1 });
  });

  it.each([
    // behind, random, step
    [1, 0, 78],
    [2, 0, 39],
    [2, 0.999, 39 + 0.999 * 16],
    [48, 0.5, 26 + 52 / 2304 + 8],
  ])('without a window, %i behind with random %d steps after %d ms', (behind, r, delay) => {
    const step = nextRevealStep(0, behind, { random: () => r });
    expect(step?.count).toBe(1);
    expect(step?.delayMs).toBeCloseTo(delay, 6);
  });
});

describe('the listening caret', () => {
  it.each([
    [0, 1, 0.55],
    [0.004, 1, 0.55],
    [0.05, 1 + 1.1 * 0.6, 0.55 + 0.45 * 0.6],
    [0.5, 2.1, 1],
  ])('level %d scales %d with opacity %d', (level, scale, opacity) => {
    const c = listeningCaret(level);
    expect(c.scale).toBeCloseTo(scale, 6);
    expect(c.opacity).toBeCloseTo(opacity, 6);
  });
});

describe('LiveTextReveal', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  // One timer step per act, as each step's state update schedules the next.
  const run = (ms: number) => {
    for (let t = 0; t < ms; t += 4) act(() => void vi.advanceTimersByTime(4));
  };
  const shown = () => (screen.getByRole('paragraph').textContent ?? '').replace('\u200B', '');

  it('shows the first text whole, then catches up on a paste: all but 90 at once, then bursts and steps', () => {
    vi.useFakeTimers();
    const base = 'Hello. ';
    const paste = 'x'.repeat(200);
    const { rerender } = render(<LiveTextReveal text={base} random={() => 0} />);
    expect(shown()).toBe(base);
    rerender(<LiveTextReveal text={base + paste} random={() => 0} />);
    expect(shown().length).toBe(base.length + 200 - 90);
    act(() => void vi.advanceTimersByTime(8));
    expect(shown().length).toBe(base.length + 110 + 6);
    run(3000);
    expect(shown()).toBe(base + paste);
  });

  it('starts a text that follows an empty one at one character; a shrink clamps at once', () => {
    vi.useFakeTimers();
    const { rerender } = render(<LiveTextReveal text="" random={() => 0} />);
    rerender(<LiveTextReveal text="abc" random={() => 0} />);
    expect(shown()).toBe('a');
    run(3000);
    expect(shown()).toBe('abc');
    rerender(<LiveTextReveal text="ab" random={() => 0} />);
    expect(shown()).toBe('ab');
    rerender(<LiveTextReveal text="abcd" random={() => 0} />);
    expect(shown()).toBe('ab');
  });

  it('reveals at once in instant mode and shows the prefix, caret or listening caret', () => {
    const { rerender } = render(<LiveTextReveal text="" prefix="Hi " instant caret />);
    rerender(<LiveTextReveal text="there friend" prefix="Hi " instant caret />);
    expect(shown()).toBe('Hi there friend');
    expect(screen.getByTestId('reveal-caret')).toBeTruthy();
    rerender(<LiveTextReveal text="" listening level={0.5} />);
    expect(screen.getByTestId('listening-caret').style.transform).toBe('scaleY(2.1)');
    expect(screen.queryByTestId('reveal-caret')).toBeNull();
  });
});
