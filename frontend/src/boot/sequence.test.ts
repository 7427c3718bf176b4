import { describe, expect, it, vi } from 'vitest';
import type { Channel } from '../ipc/transport';
import { FIRST_DATA_WAIT_MS, resolveBoot } from './sequence';

function channelAnswering(answers: Record<string, () => Promise<unknown>>): Channel {
  return {
    invoke: vi.fn((cmd: string) => (answers[cmd] ?? (() => Promise.reject(new Error('no'))))()),
  } as unknown as Channel;
}

const never = () => new Promise<unknown>(() => {});

describe('resolveBoot', () => {
  it('takes the onboarding at once, without asking for data', async () => {
    const channel = channelAnswering({ boot_get_mode: async () => 'onboarding' });
    const boot = await resolveBoot(channel, vi.fn(), never as () => Promise<void>);
    expect(boot).toEqual({ mode: 'onboarding', payload: null });
    expect(channel.invoke).toHaveBeenCalledTimes(1);
  });

  it('waits for the first data in the application', async () => {
    const payload = { meetings: [] };
    const channel = channelAnswering({
      boot_get_mode: async () => 'app',
      boot_payload: async () => payload,
    });
    expect(await resolveBoot(channel, vi.fn(), never as () => Promise<void>)).toEqual({
      mode: 'app',
      payload,
    });
  });

  it('stops waiting for data after 800 ms', async () => {
    const waits: number[] = [];
    const channel = channelAnswering({ boot_get_mode: async () => 'app', boot_payload: never });
    const boot = await resolveBoot(channel, vi.fn(), async (ms) => {
      waits.push(ms);
    });
    expect(boot).toEqual({ mode: 'app', payload: null });
    expect(waits).toEqual([FIRST_DATA_WAIT_MS]);
  });

  it('boots the application and reports the error when the mode cannot be read', async () => {
    const report = vi.fn();
    const channel = channelAnswering({
      boot_get_mode: () => Promise.reject(new Error('boot_get_mode is not available')),
      boot_payload: async () => null,
    });
    const boot = await resolveBoot(channel, report, async () => {});
    expect(boot.mode).toBe('app');
    expect(report).toHaveBeenCalledWith(
      expect.objectContaining({ message: expect.stringContaining('boot_get_mode failed') }),
    );
  });
});
