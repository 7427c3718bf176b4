import { describe, expect, it, vi } from 'vitest';
import { createReporter, stackLocation } from './errors';
import type { Channel } from '../ipc/transport';

describe('stackLocation', () => {
  it.each([
    ['Error: x\n    at f (http://127.0.0.1:5000/assets/index-a.js:12:34)', '/assets/index-a.js:12:34'],
    ['f@vorma://localhost/assets/index-a.js:1:2\n', '/assets/index-a.js:1:2'],
    ['Error: no frames', null],
    [undefined, null],
  ])('%j -> %j', (stack, want) => {
    expect(stackLocation(stack)).toBe(want);
  });
});

describe('createReporter', () => {
  it('drops a repeat of the previous message within a second', () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    const channel = { invoke } as unknown as Channel;
    let now = 1000;
    const report = createReporter(channel, () => now);
    report({ message: 'boom', source: 'window' });
    now += 500;
    report({ message: 'boom', source: 'window' });
    now += 600;
    report({ message: 'boom', source: 'window' });
    report({ message: 'other', source: 'rejection' });
    expect(invoke.mock.calls.map((c) => (c as unknown[])[1])).toEqual([
      { level: 'error', message: 'boom', source: 'window', componentStack: null },
      { level: 'error', message: 'boom', source: 'window', componentStack: null },
      { level: 'error', message: 'other', source: 'rejection', componentStack: null },
    ]);
  });
});
