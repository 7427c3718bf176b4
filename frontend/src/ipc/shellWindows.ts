// The program's other windows as the loopback shell tells the main page of
// them, so that a browser shows them over the main page where the desktop
// would: the shell's virtual screen (its monitors' union) is mapped onto the
// page's viewport, scaled uniformly and centred, and each window keeps its
// place, size and stacking on it.
//
//   const store = createShellWindowStore();
//   const stop = watchShellWindows(channel, store);
//   const placed = placeWindow(store.get().screen, { width: innerWidth, height: innerHeight }, w.frame);

import type { Channel, Unlisten } from './transport';

/** The shell's event, and the one the page emits to hear the current list again. */
export const WINDOW_LIST_EVENT = 'shell:windows';
export const WINDOW_LIST_REQUEST = 'shell:windows-request';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ShellWindow {
  label: string;
  /** The window's page on this page's origin, with the run's token. */
  url: string;
  frame: Rect;
  visible: boolean;
  alwaysOnTop: boolean;
  transparent: boolean;
  focusable: boolean;
}

export interface WindowList {
  screen: Rect;
  /** From the bottom of the stacking order to its top. */
  windows: ShellWindow[];
}

export const EMPTY_LIST: WindowList = { screen: { x: 0, y: 0, width: 1920, height: 1080 }, windows: [] };

/** Only a page of the program's own server, on this page's origin, goes in a frame. */
export function isWindowAddress(url: string): boolean {
  return url.startsWith('/') && !url.startsWith('//') && !url.includes('\\');
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readRect(value: unknown): Rect | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (!isNumber(r.x) || !isNumber(r.y) || !isNumber(r.width) || !isNumber(r.height)) return null;
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}

function readWindow(value: unknown): ShellWindow | null {
  if (typeof value !== 'object' || value === null) return null;
  const w = value as Record<string, unknown>;
  const frame = readRect(w.frame);
  if (typeof w.label !== 'string' || typeof w.url !== 'string' || !isWindowAddress(w.url) || !frame)
    return null;
  return {
    label: w.label,
    url: w.url,
    frame,
    visible: w.visible === true,
    alwaysOnTop: w.alwaysOnTop === true,
    transparent: w.transparent === true,
    focusable: w.focusable !== false,
  };
}

/** The shell's payload as a list; null when it does not read as one. Unreadable windows are left out. */
export function readWindowList(payload: unknown): WindowList | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  const screen = readRect(p.screen);
  if (!screen || screen.width <= 0 || screen.height <= 0 || !Array.isArray(p.windows)) return null;
  const windows = p.windows.map(readWindow).filter((w): w is ShellWindow => w !== null);
  return { screen, windows };
}

/** Where a window of `frame` on `screen` stands in a viewport of `viewport`'s size, in CSS pixels. */
export interface Placement {
  left: number;
  top: number;
  /** The factor the window's page, laid out at its own size, is drawn at. */
  scale: number;
}

export function screenScale(screen: Rect, viewport: { width: number; height: number }): number {
  return Math.min(viewport.width / screen.width, viewport.height / screen.height);
}

export function placeWindow(screen: Rect, viewport: { width: number; height: number }, frame: Rect): Placement {
  const scale = screenScale(screen, viewport);
  const left = (viewport.width - screen.width * scale) / 2 + (frame.x - screen.x) * scale;
  const top = (viewport.height - screen.height * scale) / 2 + (frame.y - screen.y) * scale;
  return { left, top, scale };
}

export interface ShellWindowStore {
  get(): WindowList;
  set(list: WindowList): void;
  subscribe(listener: () => void): () => void;
}

export function createShellWindowStore(initial: WindowList = EMPTY_LIST): ShellWindowStore {
  let list = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => list,
    set(next) {
      list = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * Keeps `store` up to date with the shell's list: each list the shell sends
 * replaces the last. Once the listener is confirmed the page asks for the
 * current list, so a page opened (or reloaded) while windows are up sees them.
 */
export function watchShellWindows(channel: Channel, store: ShellWindowStore): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  channel
    .listen(WINDOW_LIST_EVENT, (payload) => {
      const list = readWindowList(payload);
      if (list && !stopped) store.set(list);
    })
    .then(
      (fn) => {
        if (stopped) {
          fn();
          return;
        }
        unlisten = fn;
        channel.emit(WINDOW_LIST_REQUEST, null);
      },
      () => {},
    );
  return () => {
    stopped = true;
    unlisten?.();
  };
}
