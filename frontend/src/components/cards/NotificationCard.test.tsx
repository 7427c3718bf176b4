import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { NotificationCard, type NotificationCardProps } from './NotificationCard';

afterEach(cleanup);

function draw(type: string, data: Record<string, unknown>, props: Partial<NotificationCardProps> = {}) {
  const handlers = { onAction: vi.fn(), onClose: vi.fn(), onBodyClick: vi.fn() };
  render(
    <NotificationCard
      notification={{ id: 'n1', type, data }}
      visible
      closing={false}
      hovered={false}
      progress={0.25}
      {...handlers}
      {...props}
    />,
  );
  return { ...handlers, card: screen.getByTestId('notification-card') };
}

const actions = [
  { id: 'keep', label: 'Keep' },
  { id: 'decline', label: 'Decline' },
  { id: 'open', label: 'Open meeting' },
];

describe('notification card', () => {
  it('shows the texts of its type, a countdown of 1 − progress and the dismiss label', () => {
    const { onClose, onBodyClick } = draw('meeting.starting', { meetingTitle: 'Design review', minutesUntilStart: 5 });
    expect(screen.getByTestId('card-title').textContent).toBe('Design review');
    expect(screen.getByTestId('card-subtitle').textContent).toBe('Starts in 5 minutes');
    expect(screen.getByTestId('card-countdown').style.width).toBe('75%');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onBodyClick).not.toHaveBeenCalled();
  });

  it('a danger action arms on the first click, runs on the second and disarms when the pointer leaves', () => {
    const { onAction, onBodyClick, card } = draw('recording.started', { actions });
    fireEvent.click(screen.getByRole('button', { name: 'Decline' }));
    expect(onAction).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Click again to delete' })).toBeTruthy();
    fireEvent.pointerLeave(card);
    fireEvent.click(screen.getByRole('button', { name: 'Decline' }));
    fireEvent.click(screen.getByRole('button', { name: 'Click again to delete' }));
    expect(onAction).toHaveBeenCalledExactlyOnceWith('decline');
    expect(onBodyClick).not.toHaveBeenCalled();
  });

  it('the armed danger action disarms when it loses focus', () => {
    draw('recording.discardable', { actions: [{ id: 'discard', label: 'Discard' }] });
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    fireEvent.blur(screen.getByRole('button', { name: 'Click again to delete' }));
    expect(screen.getByRole('button', { name: 'Discard' })).toBeTruthy();
  });

  it.each([
    ['call.inProgress', 'Open meeting'],
    ['recording.disclosure', 'Open meeting'],
    ['recording.quiet', null],
  ])('%s: the last action is primary unless the type is quiet', (type, primary) => {
    const { onAction } = draw(type, { actions: actions.slice(0, 1).concat(actions.slice(2)) });
    const isPrimary = (name: string) => screen.getByRole('button', { name }).className.includes('bg-ink ');
    expect(isPrimary('Keep')).toBe(false);
    expect(isPrimary('Open meeting')).toBe(primary !== null);
    fireEvent.click(screen.getByRole('button', { name: 'Open meeting' }));
    expect(onAction).toHaveBeenCalledWith('open');
  });

  it('shows no actions without an action handler and is a button only with a body handler', () => {
    draw('call.inProgress', { actions }, { onAction: undefined, onBodyClick: undefined });
    expect(screen.queryByRole('button', { name: 'Keep' })).toBeNull();
    expect(screen.getByTestId('notification-card').getAttribute('role')).toBeNull();
  });

  it('a body click reaches its handler', () => {
    const { onBodyClick, card } = draw('agent.proposal', {});
    expect(card.getAttribute('role')).toBe('button');
    fireEvent.click(card);
    expect(onBodyClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, false, 'right', 'none'],
    [false, false, 'right', 'translateX(112%)'],
    [true, true, 'left', 'translateX(-112%)'],
  ] as const)('visible %s closing %s from the %s rests at %s', (visible, closing, side, transform) => {
    const { card } = draw('notification.test', {}, { visible, closing, side });
    expect(card.style.transform).toBe(transform);
    expect(card.style.opacity).toBe(transform === 'none' ? '1' : '0');
  });

  it('pulses for a recording under way only', () => {
    draw('recording.quiet', {});
    expect(screen.queryByTestId('card-live-dot')).not.toBeNull();
    cleanup();
    draw('recording.kept', {});
    expect(screen.queryByTestId('card-live-dot')).toBeNull();
  });
});
