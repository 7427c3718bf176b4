import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBridge } from '../bridge';
import { createBridgeCore } from '../bridge/core';
import { readPage } from '../boot/page';
import { createFirstViewSignal } from '../boot/sequence';
import type { Channel } from '../ipc/transport';
import { createQueryClient } from '../query/client';
import { PageContext, type PageServices } from '../windows/PageContext';
import { useNavigationStore } from '../stores/navigationStore';
import { MainWindow } from './MainWindow';

function renderMain() {
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string) => {
      if (cmd === 'window_is_maximized') return false;
      if (cmd === 'app_get_environment') return 'e2e';
      if (cmd === 'db_get_meeting_chrome') return { meeting: { id: 'm1', title: 'Weekly sync', state: 'ended', startedAt: null, endedAt: null }, speakers: [], notes: [], screenshots: [], talk: [], firstSegments: [] };
      throw `${cmd} is not available`;
    }),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  const core = createBridgeCore(channel, () => {});
  const services: PageServices = {
    page: readPage('?window=main'),
    channel,
    bridge: createBridge(core),
    core,
    queries: null,
    boot: { mode: 'app', payload: null },
    firstView: createFirstViewSignal(),
    afterShown: vi.fn(),
  };
  render(
    <QueryClientProvider client={createQueryClient()}>
      <PageContext.Provider value={services}>
        <MainWindow />
      </PageContext.Provider>
    </QueryClientProvider>,
  );
  return channel;
}

afterEach(cleanup);

describe('main window chrome', () => {
  it('draws the chrome with the entry facts, the window buttons and a drag region', async () => {
    const channel = renderMain();
    await act(async () => {});
    expect(screen.getByTestId('main-chrome')).toBeTruthy();
    for (const id of ['boot-mode', 'environment', 'last-ping', 'ping-button']) expect(screen.getByTestId(id)).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Minimize'));
    expect(channel.invoke).toHaveBeenCalledWith('window_minimize', undefined);
    fireEvent.mouseDown(screen.getByTestId('title-bar'), { button: 0, detail: 1 });
    expect(channel.shellOp).toHaveBeenCalledWith('start_dragging');
    fireEvent.mouseDown(screen.getByLabelText('Back'), { button: 0, detail: 1 });
    expect(channel.shellOp).toHaveBeenCalledTimes(1);
  });
});

describe('meeting screen', () => {
  it('shows one meeting screen for its live and its meeting view, keyed by the meeting', async () => {
    useNavigationStore.getState().navigateLive('m1');
    renderMain();
    await act(async () => {});
    const content = () => document.querySelector('[data-content-key]')!;
    expect(content().getAttribute('data-content-key')).toBe('meeting-m1');
    await screen.findByTestId('meeting-view');
    const screenEl = screen.getByTestId('meeting-view');
    act(() => useNavigationStore.getState().selectMeeting('m1', { id: 'm1', title: 'From the list', state: 'ended', startedAt: null, endedAt: null }));
    expect(screen.getByTestId('meeting-view')).toBe(screenEl);
    act(() => useNavigationStore.getState().navigateHome());
    expect(screen.queryByTestId('meeting-view')).toBeNull();
  });
});
