import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { createBridge } from './bridge';
import { createBridgeCore } from './bridge/core';
import { readPage } from './boot/page';
import { createFirstViewSignal, type Boot } from './boot/sequence';
import type { Channel } from './ipc/transport';
import { createQueryClient } from './query/client';
import type { PageServices } from './windows/PageContext';

function fakeChannel() {
  const calls: string[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string) => {
      calls.push(cmd);
      if (cmd === 'theme_get_resolved') return 'light';
      if (cmd === 'settings_get_effective_ui_scale') return 100;
      throw `${cmd} is not available`;
    }),
    listen: vi.fn(async (event: string, cb: (payload: unknown) => void) => {
      listeners.set(event, cb);
      return () => {};
    }),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  return { channel, calls, fire: (event: string, payload: unknown = null) => listeners.get(event)?.(payload) };
}

function renderPage(search: string, boot: Boot | null) {
  const fake = fakeChannel();
  const core = createBridgeCore(fake.channel, () => {});
  const services: PageServices = {
    page: readPage(search),
    channel: fake.channel,
    bridge: createBridge(core),
    core,
    queries: null,
    boot,
    firstView: createFirstViewSignal(),
    afterShown: vi.fn(),
  };
  render(<App services={services} client={createQueryClient()} report={() => {}} />);
  return { ...fake, services };
}

const flush = () => act(() => new Promise((done) => setTimeout(done, 0)));

describe('window routing', () => {
  afterEach(() => cleanup());

  it('a notification window renders only its card and runs no boot handshake', async () => {
    const { calls } = renderPage('?window=notification&slot=1', null);
    await flush();
    expect(screen.getByTestId('window-notification').dataset.slot).toBe('1');
    expect(screen.queryByTestId('home-view')).toBeNull();
    expect(calls.filter((c) => c.startsWith('boot_'))).toEqual([]);
  });

  it.each([
    ['?window=dictation', 'window-dictation'],
    ['?window=agent', 'window-agent'],
    ['?window=ear', 'window-ear'],
  ])('%s mounts its own view', async (search, testId) => {
    renderPage(search, null);
    expect(await screen.findByTestId(testId)).toBeTruthy();
  });

  it('the onboarding main window is shown at once and switches to the application when completed', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { calls, fire } = renderPage('', { mode: 'onboarding', payload: null });
    expect(await screen.findByTestId('onboarding-view')).toBeTruthy();
    await flush();
    expect(calls).toContain('boot_show_window');
    act(() => fire('app:onboarding-completed'));
    expect(await screen.findByTestId('home-view')).toBeTruthy();
    expect(screen.queryByTestId('onboarding-view')).toBeNull();
  });

  it('the application main window is shown once its first view is ready', async () => {
    const { calls, services } = renderPage('', { mode: 'app', payload: { meetings: [{}, {}] } });
    expect(screen.getByTestId('home-view')).toBeTruthy();
    await flush();
    expect(calls.filter((c) => c === 'boot_show_window')).toHaveLength(1);
    expect(services.afterShown).toHaveBeenCalledTimes(1);
  });
});
