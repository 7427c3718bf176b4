import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useNavigationStore } from '../stores/navigationStore';
import { chromeOf, meetingRow } from '../views/meeting/testing/fixtures';
import { renderInPage } from '../views/meeting/testing/meetingPage';
import { MainWindow } from './MainWindow';

function renderMain() {
  const page = renderInPage(<MainWindow />, {
    window_is_maximized: false,
    app_get_environment: 'e2e',
    db_get_meeting_chrome: chromeOf(meetingRow({ startedAt: null, endedAt: null })),
  });
  return page.channel;
}

afterEach(cleanup);

// The native window's message handler, as WebKitGTK provides it.
function asNativeWindow() {
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { vorma: { postMessage() {} } } }, configurable: true });
}

afterEach(() => {
  delete (window as { webkit?: unknown }).webkit;
});

describe('main window chrome', () => {
  it('draws the chrome with the home view, the window buttons and a drag region', async () => {
    asNativeWindow();
    const channel = renderMain();
    await act(async () => {});
    expect(screen.getByTestId('main-chrome')).toBeTruthy();
    expect(screen.getByTestId('home-view')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Minimize'));
    expect(channel.invoke).toHaveBeenCalledWith('window_minimize', undefined);
    fireEvent.mouseDown(screen.getByTestId('title-bar'), { button: 0, detail: 1 });
    expect(channel.shellOp).toHaveBeenCalledWith('start_dragging');
    fireEvent.mouseDown(screen.getByLabelText('Back'), { button: 0, detail: 1 });
    expect(channel.shellOp).toHaveBeenCalledTimes(1);
  });

  it('leaves the window buttons out of a browser tab', async () => {
    renderMain();
    await act(async () => {});
    expect(screen.getByTestId('title-bar')).toBeTruthy();
    expect(screen.queryByTestId('window-controls')).toBeNull();
    expect(screen.queryByLabelText('Minimize')).toBeNull();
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
