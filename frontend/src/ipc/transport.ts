// The page's end of the channel to the program: commands with one answer each,
// event listeners routed by the listener id the program hands out, and emits.
//
// Two links carry the same JSON messages: in the native window a script
// message handler (out) and a global function the program calls (in); in a
// browser a WebSocket to the program's loopback server.
//
//   const channel = installChannel();
//   const providers = await channel.invoke('calendar_list_conferencing_providers');
//   const stop = await channel.listen('db:invalidated', (payload) => refresh(payload));

import { showClosedNotice } from './closedNotice';
import { type DialogHost, frameDialogHost } from './dialogFrame';

/** An event as the program delivers it. */
export interface ChannelEvent {
  event: string;
  /** The listener id the program assigned. */
  id: number;
  payload: unknown;
}

/** Receives the payload first; raw consumers read the whole event from the second argument. */
export type EventCallback = (payload: unknown, event: ChannelEvent) => void;
export type Unlisten = () => void;

export interface Channel {
  /** Runs a command; resolves with its value or rejects with the program's error value. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a listener; resolves once the program confirmed it, with the function that stops it. */
  listen(event: string, cb: EventCallback): Promise<Unlisten>;
  /** Sends an event to every window, or to the window labelled `target`. */
  emit(event: string, payload?: unknown, target?: string | null): void;
  /** Runs one of the shell's own window operations; answered like a command. */
  shellOp(op: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** Moves message text to the program and hands each arriving message (parsed) to `deliver`. */
export interface Link {
  send(text: string): void;
}
export type LinkFactory = (deliver: (message: unknown) => void, closed: (why: string) => void) => Link;

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

interface PendingListen {
  event: string;
  cb: EventCallback;
  resolve(unlisten: Unlisten): void;
  reject(error: unknown): void;
}

type Frame = Record<string, unknown>;

/**
 * The channel over one link. `onReload` runs when the program asks the page to
 * reload; `dialogs` shows the file dialogs the program asks this page to show;
 * `onClosed` runs once when the link closes for good (nothing reopens it).
 */
export function createChannel(
  openLink: LinkFactory,
  onReload: () => void = () => {},
  dialogs?: DialogHost,
  onClosed?: (why: string) => void,
): Channel {
  let nextId = 1;
  let closedReason: string | null = null;
  const calls = new Map<number, Pending>();
  const listens = new Map<number, PendingListen>();
  const listeners = new Map<number, { event: string; cb: EventCallback }>();

  const send = (frame: Frame) => link.send(JSON.stringify(frame));

  const unlistenFn = (listener: number): Unlisten => {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      listeners.delete(listener);
      if (closedReason === null) send({ t: 'unlisten', listener });
    };
  };

  const deliver = (message: unknown) => {
    if (typeof message !== 'object' || message === null) return;
    const frame = message as Frame;
    switch (frame.t) {
      case 'result': {
        const id = frame.id as number;
        const call = calls.get(id);
        if (call) {
          calls.delete(id);
          if (frame.ok === true) call.resolve(frame.value);
          else call.reject(frame.error);
          return;
        }
        // A listen the program refused is answered as a failed result.
        const pending = listens.get(id);
        if (pending && frame.ok !== true) {
          listens.delete(id);
          pending.reject(frame.error);
        }
        return;
      }
      case 'listening': {
        const id = frame.id as number;
        const listener = frame.listener as number;
        const pending = listens.get(id);
        if (!pending) return;
        listens.delete(id);
        listeners.set(listener, { event: pending.event, cb: pending.cb });
        pending.resolve(unlistenFn(listener));
        return;
      }
      case 'event': {
        const id = frame.listener as number;
        const entry = listeners.get(id);
        if (!entry) return;
        const event = typeof frame.event === 'string' ? frame.event : entry.event;
        entry.cb(frame.payload, { event, id, payload: frame.payload });
        return;
      }
      case 'reload':
        onReload();
        return;
      case 'dialog':
        if (typeof frame.id === 'string' && typeof frame.url === 'string') dialogs?.show(frame.id, frame.url);
        return;
      case 'dialog_end':
        if (typeof frame.id === 'string') dialogs?.end(frame.id);
        return;
      default:
        return;
    }
  };

  const closed = (why: string) => {
    if (closedReason !== null) return;
    closedReason = why;
    const error = `The connection to the program closed: ${why}`;
    for (const call of calls.values()) call.reject(error);
    for (const pending of listens.values()) pending.reject(error);
    calls.clear();
    listens.clear();
    listeners.clear();
    onClosed?.(why);
  };

  const link = openLink(deliver, closed);

  const call = (frame: Frame): Promise<unknown> => {
    if (closedReason !== null) {
      return Promise.reject(`The connection to the program closed: ${closedReason}`);
    }
    const id = nextId++;
    return new Promise((resolve, reject) => {
      calls.set(id, { resolve, reject });
      send({ ...frame, id });
    });
  };

  return {
    invoke: (cmd, args) => call({ t: 'invoke', cmd, args: args ?? {} }),
    shellOp: (op, args) => call({ t: 'shell', op, args: args ?? {} }),
    listen(event, cb) {
      if (closedReason !== null) {
        return Promise.reject(`The connection to the program closed: ${closedReason}`);
      }
      const id = nextId++;
      return new Promise<Unlisten>((resolve, reject) => {
        listens.set(id, { event, cb, resolve, reject });
        send({ t: 'listen', id, event });
      });
    },
    emit(event, payload = null, target = null) {
      if (closedReason !== null) return;
      send({ t: 'emit', event, payload, target });
    },
  };
}

/**
 * Listens and returns the stop function at once. Stopping before the program
 * confirmed the registration undoes it as soon as it is confirmed, and the
 * callback never runs; a failed registration is silent.
 */
export function listenNow(channel: Channel, event: string, cb: EventCallback): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  channel.listen(event, (payload, ev) => {
    if (!stopped) cb(payload, ev);
  }).then(
    (fn) => {
      if (stopped) fn();
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
  };
}

// ---- Links -------------------------------------------------------------------

interface GtkHost {
  webkit?: { messageHandlers?: { vorma?: { postMessage(text: string): void } } };
  __vormaReceive?: (message: unknown) => void;
}

/** Whether the page runs inside the native window, which provides the message handler. */
export function hasGtkHost(win: object): boolean {
  return (win as GtkHost).webkit?.messageHandlers?.vorma !== undefined;
}

/** The native window's link: the program calls `window.__vormaReceive` with each parsed message. */
export function gtkLink(win: object): LinkFactory {
  return (deliver) => {
    const host = win as GtkHost;
    const handler = host.webkit!.messageHandlers!.vorma!;
    Object.defineProperty(win, '__vormaReceive', {
      value: (message: unknown) => deliver(message),
      enumerable: false,
      configurable: true,
      writable: false,
    });
    return { send: (text) => handler.postMessage(text) };
  };
}

/** The subset of the WebSocket API the loopback link uses. */
export interface SocketLike {
  readonly readyState: number;
  send(text: string): void;
  addEventListener(type: 'open' | 'close' | 'error', cb: () => void): void;
  addEventListener(type: 'message', cb: (ev: { data: unknown }) => void): void;
}
export type SocketFactory = (url: string) => SocketLike;

const OPEN = 1;

/** The window label of this page: its `label` parameter, else "main". */
export function pageLabel(search: string): string {
  return new URLSearchParams(search).get('label') || 'main';
}

/** The loopback server's WebSocket address for a page at `host` with the query `search`. */
export function loopbackUrl(host: string, search: string): string {
  return `ws://${host}/ipc?label=${encodeURIComponent(pageLabel(search))}`;
}

/**
 * The browser link: one WebSocket to the program's server. The server's auth
 * cookie travels with the upgrade by itself. Messages sent before the socket
 * opens wait in order.
 */
export function loopbackLink(url: string, openSocket: SocketFactory): LinkFactory {
  return (deliver, closed) => {
    const socket = openSocket(url);
    let queue: string[] | null = [];
    socket.addEventListener('open', () => {
      const waiting = queue ?? [];
      queue = null;
      for (const text of waiting) socket.send(text);
    });
    socket.addEventListener('message', (ev) => {
      if (typeof ev.data !== 'string') return;
      let message: unknown;
      try {
        message = JSON.parse(ev.data);
      } catch {
        return;
      }
      deliver(message);
    });
    socket.addEventListener('close', () => closed('socket closed'));
    socket.addEventListener('error', () => closed('socket error'));
    return {
      send(text) {
        if (queue !== null && socket.readyState !== OPEN) queue.push(text);
        else socket.send(text);
      },
    };
  };
}

// ---- Installation ------------------------------------------------------------

/**
 * In a browser the main page says so when the program has gone: its socket
 * closing is the program's end, since nothing reconnects it. The other
 * windows' pages sit in its frames, under that notice; a page being left
 * (reloaded, closed) closes its socket too and says nothing.
 */
export function closedNoticeFor(win: Window): ((why: string) => void) | undefined {
  if (pageLabel(win.location.search) !== 'main') return undefined;
  let leaving = false;
  win.addEventListener('pagehide', () => (leaving = true));
  return () => {
    if (!leaving) showClosedNotice(win.document);
  };
}

interface Installed {
  __vorma?: Channel;
}

/**
 * The page's one channel, installed on first use as the non-enumerable global
 * `window.__vorma` (the layer every bridge namespace wraps).
 */
export function installChannel(win: Window = window): Channel {
  const existing = (win as unknown as Installed).__vorma;
  if (existing) return existing;
  const gtk = hasGtkHost(win);
  const link = gtk
    ? gtkLink(win)
    : loopbackLink(loopbackUrl(win.location.host, win.location.search), (url) => new WebSocket(url));
  const raw = createChannel(
    link,
    () => win.location.reload(),
    frameDialogHost(win.document),
    gtk ? undefined : closedNoticeFor(win),
  );
  const channel: Channel = {
    invoke: raw.invoke,
    listen: raw.listen,
    emit: raw.emit,
    shellOp: raw.shellOp,
  };
  Object.defineProperty(win, '__vorma', {
    value: Object.freeze(channel),
    enumerable: false,
    configurable: true,
    writable: false,
  });
  return channel;
}
