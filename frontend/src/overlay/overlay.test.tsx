import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { OverlayPage } from './OverlayPage';
import { between, bigEnough, readOverlayParams } from './selection';

afterEach(cleanup);

describe('overlay parameters and geometry', () => {
  it.each([
    ['?captureId=c1&monitorId=2', { captureId: 'c1', monitorId: 2 }],
    ['?monitorId=2', null],
    ['?captureId=c1&monitorId=abc', null],
    ['?captureId=c1', null],
  ])('%s', (search, params) => {
    expect(readOverlayParams(search)).toEqual(params);
  });

  it('normalises a drag in any direction and needs 4 px on both sides', () => {
    expect(between({ x: 50, y: 10 }, { x: 20, y: 40 })).toEqual({ left: 20, top: 10, width: 30, height: 30 });
    expect(bigEnough({ left: 0, top: 0, width: 3, height: 200 })).toBe(false);
    expect(bigEnough({ left: 0, top: 0, width: 4, height: 4 })).toBe(true);
  });
});

describe('overlay page', () => {
  const setup = () => {
    const invoke = vi.fn(async () => null);
    render(<OverlayPage params={{ captureId: 'c1', monitorId: 1 }} invoke={invoke} />);
    const page = screen.getByTestId('screenshot-overlay');
    const drag = (from: [number, number], to: [number, number]) => {
      fireEvent.mouseDown(page, { clientX: from[0], clientY: from[1] });
      fireEvent.mouseMove(page, { clientX: to[0], clientY: to[1] });
      fireEvent.mouseUp(page, { clientX: to[0], clientY: to[1] });
    };
    return { invoke, drag };
  };

  it('a 3 by 200 px drag sends nothing and a new drag can start', () => {
    const { invoke, drag } = setup();
    drag([10, 10], [13, 210]);
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.getByTestId('veil-full')).toBeTruthy();
    drag([100, 50], [20, 150]);
    expect(invoke).toHaveBeenCalledWith('screenshot_finalize_region', {
      captureId: 'c1',
      monitorId: 1,
      region: { x: 20, y: 50, width: 80, height: 100 },
    });
  });

  it('Escape cancels once; after a region was sent it does nothing', () => {
    const first = setup();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(first.invoke).toHaveBeenCalledTimes(1);
    expect(first.invoke).toHaveBeenCalledWith('screenshot_cancel_region', { captureId: 'c1' });
    cleanup();
    const second = setup();
    second.drag([0, 0], [50, 50]);
    fireEvent.keyDown(window, { key: 'Escape' });
    second.drag([0, 0], [90, 90]);
    expect(second.invoke).toHaveBeenCalledTimes(1);
  });

  it('shows four veil bands around a selection', () => {
    setup();
    const page = screen.getByTestId('screenshot-overlay');
    fireEvent.mouseDown(page, { clientX: 10, clientY: 10 });
    fireEvent.mouseMove(page, { clientX: 60, clientY: 60 });
    expect(screen.getAllByTestId('veil-band')).toHaveLength(4);
  });

  it('without a capture id stays empty and sends nothing', () => {
    const invoke = vi.fn(async () => null);
    render(<OverlayPage params={readOverlayParams('?monitorId=1')} invoke={invoke} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('screenshot-overlay-empty')).toBeTruthy();
    expect(invoke).not.toHaveBeenCalled();
  });
});
