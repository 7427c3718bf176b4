// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEarGestures, type GestureDeps } from './gestures';
import { clampWidth, createEarFit, type EarReport, type Shown } from './widthNegotiation';

const START = 1_000_000;

function fitRig(reduced = false) {
  const sent: EarReport[] = [];
  const shown: Shown<string>[] = [];
  const fit = createEarFit<string>({
    start: START,
    send: (r) => sent.push(r),
    onShow: (s) => shown.push(s),
    timers: {
      after: (ms, run) => {
        const t = setTimeout(run, ms);
        return () => clearTimeout(t);
      },
      twoFrames: (run) => void setTimeout(run, 32),
      reducedMotion: () => reduced,
    },
  });
  const last = () => shown[shown.length - 1];
  return { fit, sent, shown, last };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('width negotiation', () => {
  it.each([
    [12, 60],
    [147.2, 148],
    [400, 266],
  ])('a row measured at %s px asks for %s px', (measured, width) => expect(clampWidth(measured)).toBe(width));

  it('asks for a new width with the next request number and shows the words once granted', () => {
    const { fit, sent, last } = fitRig();
    fit.measured('Nova', 80);
    expect(sent).toEqual([{ kind: 'wants', seq: START + 1, width: 80 }]);
    // Before any grant the first words show at their own width.
    expect(last()).toMatchObject({ words: 'Nova', width: 80, anchor: 'right' });
    fit.granted({ seq: START + 1, width: 80, anchor: 'right' });
    fit.measured('Thinking', 120);
    expect(sent.at(-1)).toEqual({ kind: 'wants', seq: START + 2, width: 120 });
    expect(last()?.words).toBe('Nova');
    fit.granted({ seq: START + 2, width: 120, anchor: 'right' });
    expect(last()).toMatchObject({ words: 'Thinking', width: 120, seq: START + 2 });
  });

  it('two wordings of the same width change the words without a new request', () => {
    const { fit, sent, last } = fitRig();
    fit.measured('Thinking 0:20', 130);
    fit.granted({ seq: START + 1, width: 130, anchor: 'right' });
    fit.measured('Thinking 0:21', 130);
    expect(sent.filter((r) => r.kind === 'wants')).toHaveLength(1);
    expect(last()?.words).toBe('Thinking 0:21');
  });

  it('a grant for an older request only moves the anchor', () => {
    const { fit, last } = fitRig(true);
    fit.measured('Nova', 80);
    fit.granted({ seq: START + 1, width: 80, anchor: 'right' });
    fit.measured('Nova has an answer', 160);
    fit.granted({ seq: START + 1, width: 80, anchor: 'left' });
    vi.advanceTimersByTime(100);
    expect(last()).toMatchObject({ words: 'Nova', width: 80, anchor: 'left', hidden: false });
  });

  it('reports the change settled 340 ms after it shows, or at once under reduced motion', () => {
    const slow = fitRig();
    slow.fit.measured('Nova', 80);
    slow.fit.granted({ seq: START + 1, width: 80, anchor: 'right' });
    vi.advanceTimersByTime(339);
    expect(slow.sent.filter((r) => r.kind === 'settled')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(slow.sent.filter((r) => r.kind === 'settled')).toEqual([{ kind: 'settled', seq: START + 1 }]);

    const quick = fitRig(true);
    quick.fit.measured('Nova', 80);
    quick.fit.granted({ seq: START + 1, width: 80, anchor: 'right' });
    expect(quick.sent.filter((r) => r.kind === 'settled')).toEqual([{ kind: 'settled', seq: START + 1 }]);
  });

  it('moving to the other side hides the pill, tells the back end, applies the grant, then shows it; a grant meanwhile waits', () => {
    const { fit, sent, last } = fitRig();
    fit.measured('Nova', 80);
    fit.granted({ seq: START + 1, width: 80, anchor: 'right' });
    vi.advanceTimersByTime(400);
    fit.measured('Thinking', 120);
    fit.granted({ seq: START + 2, width: 120, anchor: 'left' });
    expect(last()).toMatchObject({ hidden: true, anchor: 'right', words: 'Nova' });
    expect(sent.some((r) => r.kind === 'anchoring')).toBe(false);
    fit.measured('Thinking 0:20', 140);
    fit.granted({ seq: START + 3, width: 140, anchor: 'left' });
    vi.advanceTimersByTime(32);
    expect(sent.filter((r) => r.kind === 'anchoring')).toEqual([{ kind: 'anchoring', anchor: 'left' }]);
    // The grant of the superseded request only moved the anchor, still hidden.
    expect(last()).toMatchObject({ hidden: true, anchor: 'left', words: 'Nova' });
    vi.advanceTimersByTime(32);
    expect(last()).toMatchObject({ hidden: false, anchor: 'left', words: 'Thinking 0:20', width: 140 });
    vi.advanceTimersByTime(340);
    expect(sent.filter((r) => r.kind === 'settled').at(-1)).toEqual({ kind: 'settled', seq: START + 3 });
  });
});

function gestureRig(canHold = true) {
  let now = 0;
  const calls: string[] = [];
  const deps: GestureDeps = {
    now: () => now,
    after: (ms, run) => {
      const t = setTimeout(run, ms);
      return () => clearTimeout(t);
    },
    canHold: () => canHold,
    capture: () => calls.push('capture'),
    releaseCapture: () => calls.push('release capture'),
    listenStart: () => calls.push('listen start'),
    listenStop: () => calls.push('listen stop'),
    drag: () => calls.push('drag'),
    click: () => calls.push('ear click'),
    runButton: () => calls.push('button'),
  };
  const g = createEarGestures(deps);
  const wait = (ms: number) => {
    now += ms;
    vi.advanceTimersByTime(ms);
  };
  return { g, calls, wait, commands: () => calls.filter((c) => !c.includes('capture')) };
}

describe('pointer gestures', () => {
  it.each([
    ['released after 200 ms without moving: a click', true, 200, 0, ['ear click']],
    ['held 300 ms: a question, stopped on release', true, 300, 0, ['listen start', 'listen stop']],
    ['held 300 ms where holding is not possible: a click', false, 300, 0, ['ear click']],
    ['moved 5 px: a drag and no click', true, 100, 5, ['drag']],
    ['moved 4 px: still a click', true, 100, 4, ['ear click']],
  ])('%s', (_name, canHold, holdMs, movePx, expected) => {
    const { g, wait, commands } = gestureRig(canHold);
    g.press(1, 10, 10, false);
    if (movePx) g.move(1, 10 + movePx, 10);
    wait(holdMs);
    g.release(1);
    g.click(false);
    expect(commands()).toEqual(expected);
  });

  it('a press on the button runs its action and never holds', () => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, true);
    wait(500);
    g.release(1);
    expect(commands()).toEqual(['button']);
  });

  it('moving during a hold does not drag', () => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, false);
    wait(300);
    g.move(1, 50, 0);
    g.release(1);
    expect(commands()).toEqual(['listen start', 'listen stop']);
  });

  it.each([
    ['a cancelled press ends a hold', 300, ['listen start', 'listen stop']],
    ['a cancelled press before the hold does nothing', 100, []],
  ])('%s', (_name, ms, expected) => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, false);
    wait(ms);
    g.cancel(1);
    wait(500);
    expect(commands()).toEqual(expected);
  });

  it('a click event long after the last release runs the action (keyboard, assistive tools)', () => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, false);
    wait(50);
    g.release(1);
    wait(700);
    g.click(false);
    wait(1);
    g.click(true);
    expect(commands()).toEqual(['ear click', 'button']);
  });

  it('after a drag clicks are ignored until the next release, at most 10 s', () => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, false);
    g.move(1, 10, 0);
    wait(9_000);
    g.click(false);
    wait(1_001);
    g.click(false);
    expect(commands()).toEqual(['drag', 'ear click']);
  });

  it('closing the window during a hold stops listening; a second press while one runs is ignored', () => {
    const { g, wait, commands, calls } = gestureRig();
    g.press(1, 0, 0, false);
    g.press(2, 0, 0, false);
    wait(300);
    g.close();
    expect(commands()).toEqual(['listen start', 'listen stop']);
    expect(calls.filter((c) => c === 'capture')).toHaveLength(1);
  });

  it('a non-primary press is ignored', () => {
    const { g, wait, commands } = gestureRig();
    g.press(1, 0, 0, false, false);
    wait(400);
    g.release(1);
    expect(commands()).toEqual([]);
  });
});
