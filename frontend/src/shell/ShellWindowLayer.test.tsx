import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { createShellWindowStore, type ShellWindow } from '../ipc/shellWindows';
import { ShellWindowLayer } from './ShellWindowLayer';

const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };
const win = (label: string, over: Partial<ShellWindow> = {}): ShellWindow => ({
  label,
  url: `/?window=${label}&label=${label}&token=abc`,
  frame: { x: 100, y: 50, width: 380, height: 120 },
  visible: true,
  alwaysOnTop: false,
  transparent: true,
  focusable: false,
  ...over,
});

const frames = () => [...document.querySelectorAll<HTMLIFrameElement>('[data-testid="shell-window"]')];
const byLabel = (label: string) => frames().find((f) => f.dataset.label === label)!;

afterEach(cleanup);

describe('the shell window layer', () => {
  it("shows each window's page in a frame at its place, scaled with the screen and above the page", () => {
    Object.assign(window, { innerWidth: 960, innerHeight: 540 });
    const store = createShellWindowStore({
      screen: SCREEN,
      windows: [win('dictation', { transparent: false, focusable: true }), win('notification-slot-0')],
    });
    render(<ShellWindowLayer store={store} />);
    const layer = document.querySelector<HTMLElement>('[data-testid="shell-window-layer"]')!;
    expect(layer.style.position).toBe('fixed');
    expect(layer.style.pointerEvents).toBe('none');

    const card = byLabel('notification-slot-0');
    expect(card.getAttribute('src')).toBe('/?window=notification-slot-0&label=notification-slot-0&token=abc');
    // Laid out at the window's own size, drawn at the screen's scale.
    expect(card.style.width).toBe('380px');
    expect(card.style.height).toBe('120px');
    expect(card.style.transform).toBe('translate(50px, 25px) scale(0.5)');
    expect(card.style.background).toBe('transparent');
    expect(card.tabIndex).toBe(-1);
    expect(card.style.pointerEvents).toBe('auto');
    // Higher in the stacking order, drawn over the window below it.
    expect(Number(card.style.zIndex)).toBeGreaterThan(Number(byLabel('dictation').style.zIndex));
    expect(byLabel('dictation').hasAttribute('tabindex')).toBe(false);
  });

  it('keeps a hidden window loaded but unseen and inert, and follows moves, restacking and closes', () => {
    Object.assign(window, { innerWidth: 1920, innerHeight: 1080 });
    const store = createShellWindowStore({
      screen: SCREEN,
      windows: [win('a'), win('b', { visible: false })],
    });
    render(<ShellWindowLayer store={store} />);
    const [a, b] = [byLabel('a'), byLabel('b')];
    expect(b.style.opacity).toBe('0');
    expect(b.style.pointerEvents).toBe('none');
    expect(b.hasAttribute('inert')).toBe(true);
    expect(b.getAttribute('aria-hidden')).toBe('true');

    // b shown on top, a moved: the same frames, in the same place in the document
    // (moving one would load its page again).
    act(() =>
      store.set({
        screen: SCREEN,
        windows: [win('a', { frame: { x: 300, y: 400, width: 380, height: 120 } }), win('b')],
      }),
    );
    expect(frames()).toEqual([a, b]);
    expect(b.style.opacity).toBe('1');
    expect(b.hasAttribute('inert')).toBe(false);
    expect(Number(b.style.zIndex)).toBeGreaterThan(Number(a.style.zIndex));
    expect(a.style.transform).toBe('translate(300px, 400px) scale(1)');

    act(() => store.set({ screen: SCREEN, windows: [win('b')] }));
    expect(frames()).toEqual([b]);
  });
});
