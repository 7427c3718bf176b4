// The page-side layer every bridge namespace is built from: one command call,
// the listening operations and the emits, over the page's channel.
//
//   const core = createBridgeCore(channel);
//   const stop = core.listen('db:invalidated', (payload) => refresh(payload));
//   const meetings = await core.call('db_fetch_meetings');
import { listenNow, type Channel, type ChannelEvent, type Unlisten } from '../ipc/transport';

export type { Unlisten } from '../ipc/transport';
export type Listener<T = unknown> = (payload: T) => void;

export interface ReadyListener {
  stop: Unlisten;
  /** Settles once the registration is in place (also when it failed). */
  ready: Promise<void>;
}

export interface BridgeCore {
  /** Runs a command; rejects with the program's error value. */
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Starts a call whose failure is only logged; returns nothing. */
  fire(cmd: string, args?: Record<string, unknown>): void;
  /** Listens at once; stopping before the registration completed undoes it, the callback never runs. */
  listen<T = unknown>(event: string, cb: Listener<T>): Unlisten;
  /** As `listen`, with a promise that settles when the registration is in place. */
  listenReady<T = unknown>(event: string, cb: Listener<T>): ReadyListener;
  /** Registers and yields the stop function; the callback receives the whole event. */
  listenRaw(event: string, cb: (event: ChannelEvent) => void): Promise<Unlisten>;
  /** A raw listener that removes itself before it calls the callback. */
  listenOnce(event: string, cb: (event: ChannelEvent) => void): Promise<Unlisten>;
  /** Emits to every window. */
  emit(event: string, payload?: unknown): void;
  /** Emits to the window labelled `target`. */
  emitTo(target: string, event: string, payload?: unknown): void;
}

export function createBridgeCore(
  channel: Channel,
  log: (message: string, error: unknown) => void = (message, error) => console.error(message, error),
): BridgeCore {
  const call = <T>(cmd: string, args?: Record<string, unknown>) =>
    channel.invoke(cmd, args) as Promise<T>;

  const listenReady = <T>(event: string, cb: Listener<T>): ReadyListener => {
    let stopped = false;
    let unlisten: Unlisten | null = null;
    const ready = channel
      .listen(event, (payload) => {
        if (!stopped) cb(payload as T);
      })
      .then(
        (fn) => {
          if (stopped) fn();
          else unlisten = fn;
        },
        () => {},
      );
    const stop = () => {
      if (stopped) return;
      stopped = true;
      unlisten?.();
    };
    return { stop, ready };
  };

  return {
    call,
    fire(cmd, args) {
      call(cmd, args).catch((error: unknown) => log(`[bridge] ${cmd} failed:`, error));
    },
    listen: (event, cb) => listenNow(channel, event, (payload) => cb(payload as never)),
    listenReady,
    listenRaw: (event, cb) => channel.listen(event, (_payload, ev) => cb(ev)),
    listenOnce(event, cb) {
      let fired = false;
      let stop: Unlisten = () => {};
      const registered = channel.listen(event, (_payload, ev) => {
        if (fired) return;
        fired = true;
        stop();
        cb(ev);
      });
      return registered.then((fn) => {
        stop = fn;
        if (fired) fn();
        return fn;
      });
    },
    emit: (event, payload = null) => channel.emit(event, payload, null),
    emitTo: (target, event, payload = null) => channel.emit(event, payload, target),
  };
}
