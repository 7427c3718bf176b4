// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  createShellWindowStore,
  placeWindow,
  readWindowList,
  watchShellWindows,
  WINDOW_LIST_EVENT,
  WINDOW_LIST_REQUEST,
  type WindowList,
} from './shellWindows';
import type { Channel, EventCallback } from './transport';

const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };
const card = {
  label: 'notification-slot-0',
  url: '/?window=notification&slot=0&label=notification-slot-0&token=abc',
  frame: { x: 1524, y: 16, width: 380, height: 120 },
  visible: true,
  alwaysOnTop: true,
  transparent: true,
  focusable: false,
};

describe('placing a window of the shell screen in the viewport', () => {
  it.each([
    // The screen fills a viewport of its own shape.
    ['the same size', SCREEN, { width: 1920, height: 1080 }, card.frame, { left: 1524, top: 16, scale: 1 }],
    ['half the size', SCREEN, { width: 960, height: 540 }, card.frame, { left: 762, top: 8, scale: 0.5 }],
    // A taller viewport: scaled by its width and centred from top to bottom.
    ['a taller viewport', SCREEN, { width: 960, height: 740 }, { x: 0, y: 0, width: 10, height: 10 }, { left: 0, top: 100, scale: 0.5 }],
    // A wider one: scaled by its height and centred from side to side.
    ['a wider viewport', SCREEN, { width: 1160, height: 540 }, { x: 1920, y: 1080, width: 1, height: 1 }, { left: 1060, top: 540, scale: 0.5 }],
    // A screen whose union starts left of the origin (a monitor on the left).
    ['a screen left of the origin', { x: -1920, y: 0, width: 3840, height: 1080 }, { width: 1920, height: 540 }, { x: 0, y: 540, width: 10, height: 10 }, { left: 960, top: 270, scale: 0.5 }],
  ])('%s', (_, screen, viewport, frame, placed) => {
    expect(placeWindow(screen, viewport, frame)).toEqual(placed);
  });
});

describe("reading the shell's list", () => {
  it('reads windows in their stacking order', () => {
    const dictation = { ...card, label: 'dictation', url: '/?window=dictation&label=dictation&token=abc', visible: false };
    expect(readWindowList({ screen: SCREEN, windows: [dictation, card] })).toEqual({
      screen: SCREEN,
      windows: [dictation, card],
    });
  });

  it.each([
    ['another origin', 'http://evil.example/?token=abc'],
    ['a protocol-relative address', '//evil.example/'],
    ['a script address', 'javascript:alert(1)'],
    ['a backslash', '/\\evil.example'],
  ])('leaves out a window whose page is at %s', (_, url) => {
    expect(readWindowList({ screen: SCREEN, windows: [{ ...card, url }, card] })?.windows).toEqual([card]);
  });

  it.each([
    ['nothing', null],
    ['no screen', { windows: [] }],
    ['an empty screen', { screen: { ...SCREEN, width: 0 }, windows: [] }],
    ['no list', { screen: SCREEN }],
  ])('refuses %s', (_, payload) => {
    expect(readWindowList(payload)).toBeNull();
  });

  it('leaves out a window without a frame and defaults what is unsaid', () => {
    const list = readWindowList({
      screen: SCREEN,
      windows: [{ label: 'x', url: '/' }, { label: 'y', url: '/?label=y', frame: card.frame }],
    });
    expect(list?.windows).toEqual([
      { label: 'y', url: '/?label=y', frame: card.frame, visible: false, alwaysOnTop: false, transparent: false, focusable: true },
    ]);
  });
});

/** A channel that hands the test its listeners and records its emits. */
function fakeChannel() {
  const listeners = new Map<string, EventCallback>();
  const emits: [string, unknown][] = [];
  let confirm!: () => void;
  const confirmed = new Promise<void>((r) => (confirm = r));
  let stopped = 0;
  const channel = {
    listen(event: string, cb: EventCallback) {
      listeners.set(event, cb);
      return confirmed.then(() => () => {
        stopped += 1;
      });
    },
    emit: (event: string, payload: unknown) => emits.push([event, payload]),
  } as unknown as Channel;
  const send = (payload: unknown) =>
    listeners.get(WINDOW_LIST_EVENT)!(payload, { event: WINDOW_LIST_EVENT, id: 1, payload });
  return { channel, emits, confirm, send, stopped: () => stopped };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('watching the list', () => {
  it('asks for the current list once its listener is confirmed, then keeps the latest', async () => {
    const fake = fakeChannel();
    const store = createShellWindowStore();
    const seen: WindowList[] = [];
    store.subscribe(() => seen.push(store.get()));
    watchShellWindows(fake.channel, store);
    expect(fake.emits).toEqual([]);
    fake.confirm();
    await flush();
    expect(fake.emits).toEqual([[WINDOW_LIST_REQUEST, null]]);

    fake.send({ screen: SCREEN, windows: [card] });
    fake.send('not a list');
    fake.send({ screen: SCREEN, windows: [] });
    expect(seen.map((l) => l.windows.map((w) => w.label))).toEqual([['notification-slot-0'], []]);
  });

  it('stops listening, and asks for nothing, when stopped before the confirmation', async () => {
    const fake = fakeChannel();
    const store = createShellWindowStore();
    const stop = watchShellWindows(fake.channel, store);
    stop();
    fake.confirm();
    await flush();
    expect(fake.stopped()).toBe(1);
    expect(fake.emits).toEqual([]);
  });
});
