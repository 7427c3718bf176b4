// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import {
  createChannel,
  gtkLink,
  installChannel,
  listenNow,
  loopbackLink,
  loopbackUrl,
  type SocketLike,
} from './transport';

// A WebSocket stand-in: records what the page sends and lets the test play the program.
class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  private handlers = new Map<string, ((ev: { data: unknown }) => void)[]>();

  constructor(readonly url: string) {}

  send(text: string): void {
    if (this.readyState !== 1) throw new Error('send before open');
    this.sent.push(JSON.parse(text));
  }
  addEventListener(type: string, cb: (ev: { data: unknown }) => void): void {
    this.handlers.set(type, [...(this.handlers.get(type) ?? []), cb]);
  }
  private fire(type: string, data?: unknown) {
    for (const cb of this.handlers.get(type) ?? []) cb({ data });
  }
  open() {
    this.readyState = 1;
    this.fire('open');
  }
  close() {
    this.readyState = 3;
    this.fire('close');
  }
  reply(frame: unknown) {
    this.fire('message', JSON.stringify(frame));
  }
  last(): Record<string, unknown> {
    return this.sent[this.sent.length - 1]!;
  }
}

function setup({ open = true } = {}) {
  let socket!: FakeSocket;
  const onReload = vi.fn();
  const channel = createChannel(
    loopbackLink('ws://127.0.0.1:1/ipc?label=main', (url) => (socket = new FakeSocket(url))),
    onReload,
  );
  if (open) socket.open();
  return { channel, socket, onReload };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('invoke', () => {
  it('resolves each call with the result carrying its own id, once', async () => {
    const { channel, socket } = setup();
    const a = channel.invoke('first_cmd', { x: 1 });
    const b = channel.invoke('second_cmd');
    const [fa, fb] = socket.sent;
    expect(fa).toMatchObject({ t: 'invoke', cmd: 'first_cmd', args: { x: 1 } });
    expect(fb).toMatchObject({ t: 'invoke', cmd: 'second_cmd', args: {} });
    expect(fa!.id).not.toEqual(fb!.id);

    // Answers arrive out of order; a repeated answer for an id changes nothing.
    socket.reply({ t: 'result', id: fb!.id, ok: true, value: 'B' });
    socket.reply({ t: 'result', id: fa!.id, ok: true, value: ['meet'] });
    socket.reply({ t: 'result', id: fa!.id, ok: false, error: 'late duplicate' });
    await expect(a).resolves.toEqual(['meet']);
    await expect(b).resolves.toBe('B');
  });

  it('rejects with the error string the program sent', async () => {
    const { channel, socket } = setup();
    const call = channel.invoke('no_such_command');
    socket.reply({
      t: 'result',
      id: socket.last().id,
      ok: false,
      error: 'Command no_such_command not found',
    });
    await expect(call).rejects.toBe('Command no_such_command not found');
  });

  it('answers shell operations like commands', async () => {
    const { channel, socket } = setup();
    const op = channel.shellOp('start_dragging', { x: 2 });
    expect(socket.last()).toMatchObject({ t: 'shell', op: 'start_dragging', args: { x: 2 } });
    socket.reply({ t: 'result', id: socket.last().id, ok: true, value: null });
    await expect(op).resolves.toBeNull();
  });

  it('rejects what is pending, and later calls, once the socket closes', async () => {
    const { channel, socket } = setup();
    const call = channel.invoke('slow_cmd');
    socket.close();
    await expect(call).rejects.toMatch(/closed/);
    await expect(channel.invoke('after_close')).rejects.toMatch(/closed/);
  });
});

describe('queueing', () => {
  it('holds messages until the socket opens, then sends them in order', async () => {
    const { channel, socket } = setup({ open: false });
    const call = channel.invoke('early_cmd');
    channel.emit('early:event', { n: 1 });
    void channel.listen('early:listen', () => {});
    expect(socket.sent).toEqual([]);

    socket.open();
    expect(socket.sent.map((f) => f.t)).toEqual(['invoke', 'emit', 'listen']);
    socket.reply({ t: 'result', id: socket.sent[0]!.id, ok: true, value: 7 });
    await expect(call).resolves.toBe(7);
  });
});

describe('listen', () => {
  it('routes events by listener id and stops after unlisten', async () => {
    const { channel, socket } = setup();
    const a = vi.fn();
    const b = vi.fn();
    const pa = channel.listen('db:invalidated', a);
    const la = socket.last();
    const pb = channel.listen('db:invalidated', b);
    const lb = socket.last();
    expect(la).toMatchObject({ t: 'listen', event: 'db:invalidated' });

    socket.reply({ t: 'listening', id: la.id, listener: 10 });
    socket.reply({ t: 'listening', id: lb.id, listener: 11 });
    const stopA = await pa;
    await pb;

    socket.reply({ t: 'event', listener: 11, event: 'db:invalidated', payload: { k: 'b' } });
    socket.reply({ t: 'event', listener: 99, event: 'db:invalidated', payload: 'nobody' });
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith({ k: 'b' }, { event: 'db:invalidated', id: 11, payload: { k: 'b' } });

    stopA();
    expect(socket.last()).toEqual({ t: 'unlisten', listener: 10 });
    stopA();
    expect(socket.sent.filter((f) => f.t === 'unlisten')).toHaveLength(1);
    socket.reply({ t: 'event', listener: 10, event: 'db:invalidated', payload: 1 });
    expect(a).not.toHaveBeenCalled();
  });

  it('rejects a registration the program refused', async () => {
    const { channel, socket } = setup();
    const p = channel.listen('x:y', () => {});
    socket.reply({ t: 'result', id: socket.last().id, ok: false, error: 'not allowed' });
    await expect(p).rejects.toBe('not allowed');
  });

  it('undoes a registration stopped before the program confirmed it', async () => {
    const { channel, socket } = setup();
    const cb = vi.fn();
    const stop = listenNow(channel, 'vorma:ping', cb);
    const request = socket.last();
    stop();
    expect(socket.sent.filter((f) => f.t === 'unlisten')).toHaveLength(0);

    socket.reply({ t: 'listening', id: request.id, listener: 5 });
    await flush();
    expect(socket.last()).toEqual({ t: 'unlisten', listener: 5 });
    socket.reply({ t: 'event', listener: 5, event: 'vorma:ping', payload: 1 });
    expect(cb).not.toHaveBeenCalled();
  });

  it('delivers through listenNow until stopped', async () => {
    const { channel, socket } = setup();
    const cb = vi.fn();
    const stop = listenNow(channel, 'vorma:ping', cb);
    socket.reply({ t: 'listening', id: socket.last().id, listener: 3 });
    await flush();
    socket.reply({ t: 'event', listener: 3, event: 'vorma:ping', payload: 'hi' });
    expect(cb).toHaveBeenCalledTimes(1);
    expect(cb.mock.calls[0]![0]).toBe('hi');
    stop();
    expect(socket.last()).toEqual({ t: 'unlisten', listener: 3 });
  });
});

describe('emit and program messages', () => {
  it('sends emits with a null target unless one is given', () => {
    const { channel, socket } = setup();
    channel.emit('notification:ready', { id: 'n1' });
    expect(socket.last()).toEqual({ t: 'emit', event: 'notification:ready', payload: { id: 'n1' }, target: null });
    channel.emit('vorma:ping', 1, 'agent');
    expect(socket.last()).toMatchObject({ target: 'agent' });
  });

  it('reloads on request and ignores text that is not a message', () => {
    const { socket, onReload } = setup();
    (socket as unknown as { fire(t: string, d: unknown): void }).fire('message', 'not json');
    socket.reply({ t: 'reload' });
    expect(onReload).toHaveBeenCalledTimes(1);
  });
});

describe('links', () => {
  it('addresses the loopback socket by the page label, "main" by default', () => {
    expect(loopbackUrl('127.0.0.1:4000', '?token=abc')).toBe('ws://127.0.0.1:4000/ipc?label=main');
    expect(loopbackUrl('127.0.0.1:4000', '?window=agent&label=agent%20one')).toBe(
      'ws://127.0.0.1:4000/ipc?label=agent%20one',
    );
  });

  it('talks to the native window through its message handler and receive function', async () => {
    const posted: string[] = [];
    const win = { webkit: { messageHandlers: { vorma: { postMessage: (t: string) => posted.push(t) } } } };
    const channel = createChannel(gtkLink(win));
    const call = channel.invoke('app_get_environment');
    const frame = JSON.parse(posted[0]!);
    (win as unknown as { __vormaReceive(m: unknown): void }).__vormaReceive({
      t: 'result',
      id: frame.id,
      ok: true,
      value: 'production',
    });
    await expect(call).resolves.toBe('production');
  });

  it('installs one channel as a non-enumerable global', () => {
    const posted: string[] = [];
    const win = {
      webkit: { messageHandlers: { vorma: { postMessage: (t: string) => posted.push(t) } } },
      location: { host: 'x', search: '', reload: () => {} },
    } as unknown as Window;
    const channel = installChannel(win);
    expect(installChannel(win)).toBe(channel);
    expect(Object.keys(win)).not.toContain('__vorma');
    expect((win as unknown as { __vorma: unknown }).__vorma).toBe(channel);
    expect(Object.keys(channel).sort()).toEqual(['emit', 'invoke', 'listen', 'shellOp']);
  });
});
