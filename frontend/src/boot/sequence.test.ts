// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { Channel } from '../ipc/transport';
import {
  FIRST_VIEW_WAIT_MS,
  SEEDING_WAIT_MS,
  createFirstViewSignal,
  readBootMode,
  showMainWindow,
  startMainWindow,
  type StartMainDeps,
} from './sequence';

const never = () => new Promise<never>(() => {});

function channelAnswering(answers: Record<string, () => Promise<unknown>>) {
  return {
    invoke: vi.fn((cmd: string) => (answers[cmd] ?? (() => Promise.reject(new Error('no'))))()),
  } as unknown as Channel;
}

describe('readBootMode', () => {
  it.each([
    ['onboarding', 'onboarding'],
    ['app', 'app'],
    ['APP', 'app'],
  ])('%s reads as %s', async (answer, mode) => {
    expect(await readBootMode(channelAnswering({ boot_get_mode: async () => answer }), vi.fn())).toBe(mode);
  });

  it('boots the application and reports the error when the mode cannot be read', async () => {
    const report = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const channel = channelAnswering({ boot_get_mode: () => Promise.reject('boot_get_mode is not available') });
    expect(await readBootMode(channel, report)).toBe('app');
    expect(report).toHaveBeenCalledWith(
      expect.objectContaining({ message: 'boot_get_mode failed: boot_get_mode is not available' }),
    );
  });
});

describe('startMainWindow', () => {
  function deps(overrides: Partial<StartMainDeps> = {}): StartMainDeps & { order: string[] } {
    const order: string[] = [];
    return {
      order,
      channel: channelAnswering({ boot_get_mode: async () => 'app' }),
      report: vi.fn(),
      loadOnboarding: vi.fn(async () => order.push('onboarding chunk')),
      startStores: vi.fn(() => order.push('stores')),
      prefetchSync: vi.fn(() => order.push('sync')),
      seedTokens: vi.fn(async () => order.push('tokens')),
      seedPayload: vi.fn(async () => ({ meetings: [] })),
      wait: async () => {},
      ...overrides,
    };
  }

  it('loads the onboarding chunk before the stores start', async () => {
    const d = deps({ channel: channelAnswering({ boot_get_mode: async () => 'onboarding' }) });
    const boot = await startMainWindow(d);
    expect(boot.mode).toBe('onboarding');
    expect(d.order.slice(0, 3)).toEqual(['onboarding chunk', 'stores', 'sync']);
  });

  it('a failed onboarding chunk still starts', async () => {
    const d = deps({
      channel: channelAnswering({ boot_get_mode: async () => 'onboarding' }),
      loadOnboarding: () => Promise.reject(new Error('chunk')),
    });
    await expect(startMainWindow(d)).resolves.toMatchObject({ mode: 'onboarding' });
  });

  it('renders after the payload seeding and hands the payload on', async () => {
    const d = deps();
    expect(await startMainWindow(d)).toEqual({ mode: 'app', payload: { meetings: [] } });
    expect(d.loadOnboarding).not.toHaveBeenCalled();
  });

  it('token seeding and payload that never answer hold the first render at most 3 s', async () => {
    const waits: number[] = [];
    const d = deps({
      seedTokens: never,
      seedPayload: never,
      wait: async (ms) => {
        waits.push(ms);
      },
    });
    expect(await startMainWindow(d)).toEqual({ mode: 'app', payload: null });
    expect(waits).toEqual([SEEDING_WAIT_MS, SEEDING_WAIT_MS]);
  });

  it('a failed mode still starts the stores as the application', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const d = deps({ channel: channelAnswering({}) });
    expect((await startMainWindow(d)).mode).toBe('app');
    expect(d.startStores).toHaveBeenCalledTimes(1);
  });
});

describe('showMainWindow', () => {
  it('the onboarding is shown without waiting for a first view', async () => {
    const wait = vi.fn(async () => {});
    const invoke = vi.fn(async () => null);
    await showMainWindow({ mode: 'onboarding', firstViewReady: never(), invoke, wait });
    expect(wait).not.toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledWith('boot_show_window');
  });

  it('the application whose first view never signals is shown after 800 ms', async () => {
    vi.useFakeTimers();
    try {
      const invoke = vi.fn(async () => null);
      const shown = showMainWindow({ mode: 'app', firstViewReady: never(), invoke });
      await vi.advanceTimersByTimeAsync(FIRST_VIEW_WAIT_MS - 1);
      expect(invoke).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await shown;
      expect(invoke).toHaveBeenCalledWith('boot_show_window');
    } finally {
      vi.useRealTimers();
    }
  });

  it('the application is shown as soon as its first view is ready', async () => {
    const signal = createFirstViewSignal();
    const invoke = vi.fn(async () => null);
    const shown = showMainWindow({ mode: 'app', firstViewReady: signal.promise, invoke, wait: never });
    signal.resolve();
    await shown;
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('a failed show is logged and the follow-up still runs', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const afterShown = vi.fn();
    await showMainWindow({
      mode: 'onboarding',
      firstViewReady: never(),
      invoke: () => Promise.reject('no window'),
      afterShown,
    });
    expect(logged).toHaveBeenCalledWith('[App] boot_show_window failed:', 'no window');
    expect(afterShown).toHaveBeenCalled();
  });
});
