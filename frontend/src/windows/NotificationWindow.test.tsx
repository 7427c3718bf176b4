import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { NotificationSlot, type NotificationPorts } from './NotificationWindow';

function fakePorts(data: unknown, pulled: unknown = null) {
  const listeners = new Map<string, (p: unknown) => void>();
  const ports = {
    getData: vi.fn(async () => data),
    slotAssignment: vi.fn(async () => pulled),
    ready: vi.fn(),
    click: vi.fn(),
    dismiss: vi.fn(),
    listen: (event: string, cb: (p: unknown) => void) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  } satisfies NotificationPorts;
  const fire = (event: string, payload: unknown) => act(() => listeners.get(event)?.(payload));
  return { ports, fire };
}

const assign = (id: string, extra: object = {}) => ({ slot: 2, id, side: 'right', displayDurationMs: 5000, ...extra });
const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('notification slot', () => {
  it('shows the card 50 ms after the data arrives, reports ready, dismisses after the display time', async () => {
    const { ports, fire } = fakePorts({ id: 'n1', type: 'meeting.starting', data: { meetingTitle: 'Standup', minutesUntilStart: 2 } });
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('n1'));
    await flush();
    expect(ports.ready).not.toHaveBeenCalled();
    await advance(50);
    expect(ports.ready).toHaveBeenCalledWith('n1');
    expect(screen.getByTestId('notification-card').dataset.visible).toBe('true');
    expect(screen.getByTestId('card-title').textContent).toBe('Standup');
    expect(screen.getByTestId('card-subtitle').textContent).toBe('Starts in 2 minutes');
    await advance(5100);
    expect(screen.getByTestId('notification-card').dataset.closing).toBe('true');
    expect(ports.dismiss).not.toHaveBeenCalled();
    await advance(300);
    expect(ports.dismiss).toHaveBeenCalledWith('n1');
  });

  it('hovering for 10 s adds 10 s to the display time', async () => {
    const { ports, fire } = fakePorts({ id: 'n1', type: 'notification.test', data: {} });
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('n1'));
    await flush();
    await advance(50);
    await advance(1000);
    fire('notification:hover', { slot: 2, hovered: true });
    await advance(10_000);
    fire('notification:hover', { slot: 2, hovered: false });
    await advance(3500);
    expect(screen.getByTestId('notification-card').dataset.closing).toBe('false');
    await advance(700);
    expect(screen.getByTestId('notification-card').dataset.closing).toBe('true');
  });

  it('a vanished notification is dismissed 500 ms after the failed fetch, never shown', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { ports, fire } = fakePorts(null);
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('gone'));
    await flush();
    await advance(499);
    expect(ports.dismiss).not.toHaveBeenCalled();
    await advance(1);
    expect(ports.dismiss).toHaveBeenCalledWith('gone');
    expect(ports.ready).not.toHaveBeenCalled();
    expect(screen.queryByTestId('notification-card')).toBeNull();
  });

  it('a body click counts only for agent proposals; an action clicks and closes', async () => {
    const { ports, fire } = fakePorts({ id: 'n1', type: 'call.inProgress', data: { actions: [{ id: 'record', label: 'Record' }] } });
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('n1'));
    await flush();
    await advance(50);
    fireEvent.click(screen.getByTestId('notification-card'));
    expect(ports.click).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Record'));
    expect(ports.click).toHaveBeenCalledWith('n1', 'record');
    expect(ports.click).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('notification-card').dataset.closing).toBe('true');
  });

  it('an agent proposal body click sends a null action', async () => {
    const { ports, fire } = fakePorts({ id: 'n1', type: 'agent.proposal', data: { proposedActions: 3 } });
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('n1'));
    await flush();
    await advance(50);
    fireEvent.click(screen.getByTestId('notification-card'));
    expect(ports.click).toHaveBeenCalledWith('n1', null);
    expect(screen.getByTestId('card-subtitle').textContent).toBe('The assistant could do three things');
  });

  it('the dismiss button closes without a click event', async () => {
    const { ports, fire } = fakePorts({ id: 'n1', type: 'meeting.starting', data: {} });
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('n1'));
    await flush();
    await advance(50);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.getByTestId('notification-card').dataset.closing).toBe('true');
    expect(ports.click).not.toHaveBeenCalled();
    await advance(300);
    expect(ports.dismiss).toHaveBeenCalledWith('n1');
  });

  it('the pulled assignment never overrides one that arrived by event; other slots are ignored', async () => {
    let answer: (v: unknown) => void = () => {};
    const { ports, fire } = fakePorts({ id: 'n1', type: 'notification.test', data: {} });
    ports.slotAssignment.mockImplementation(() => new Promise((r) => (answer = r)));
    render(<NotificationSlot slot={2} ports={ports} />);
    fire('notification:assign', assign('other-slot', { slot: 3 }));
    fire('notification:assign', assign('by-event'));
    await act(async () => answer(assign('pulled')));
    expect(ports.getData).toHaveBeenCalledWith('by-event');
    expect(ports.getData).not.toHaveBeenCalledWith('pulled');
    fire('notification:release', { slot: 2 });
    expect(screen.queryByTestId('notification-card')).toBeNull();
  });
});
