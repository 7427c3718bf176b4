import { describe, expect, it, vi } from 'vitest';
import { createReporter, installErrorReporting, stackLocation } from './errors';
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

describe('installErrorReporting', () => {
  it.each([
    ['a page error', () => new ErrorEvent('error', { message: 'boom' }), 'window', 'error', true],
    ['a resize loop', () => new ErrorEvent('error', { message: 'ResizeObserver loop limit' }), 'window', 'debug', false],
  ] as const)('%s', (_name, make, source, level, shown) => {
    const target = new EventTarget() as unknown as Window;
    const report = vi.fn();
    const notice = vi.fn();
    installErrorReporting(report, target, notice);
    target.dispatchEvent(make());
    const sent = report.mock.calls[0]![0] as { source: string; level?: string };
    expect([sent.source, sent.level ?? 'error']).toEqual([source, level]);
    expect(notice.mock.calls.length > 0).toBe(shown);
    if (shown) expect(notice).toHaveBeenCalledWith('Unexpected error', 'boom');
  });
});
