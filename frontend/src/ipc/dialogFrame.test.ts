import { afterEach, describe, expect, it, vi } from 'vitest';
import { frameDialogHost, isChooserAddress } from './dialogFrame';
import { createChannel, loopbackLink, type SocketLike } from './transport';

const URL_A = '/shell-dialog/chooser.html?dialog=a';
const frames = () => [...document.querySelectorAll<HTMLElement>('[data-shell-dialog]')];

afterEach(() => {
  for (const frame of frames()) frame.remove();
});

describe('the dialog frame', () => {
  it('shows one frame per dialog over the window and takes it away at its end', () => {
    const host = frameDialogHost(document);
    host.show('a', URL_A);
    host.show('a', URL_A);
    host.show('b', '/shell-dialog/chooser.html?dialog=b');
    expect(frames().map((f) => f.dataset.shellDialog)).toEqual(['a', 'b']);
    const iframe = frames()[0]!.querySelector('iframe')!;
    expect(iframe.getAttribute('src')).toBe(URL_A);
    expect(iframe.title).toBe('File chooser');
    expect(frames()[0]!.style.position).toBe('fixed');
    host.end('a');
    host.end('missing');
    expect(frames().map((f) => f.dataset.shellDialog)).toEqual(['b']);
  });

  it.each([
    ['the chooser page', URL_A, true],
    ['another origin', 'http://evil.example/shell-dialog/chooser.html', false],
    ['a protocol-relative address', '//evil.example/shell-dialog/x', false],
    ['a path out of the chooser', '/shell-dialog/..//evil', false],
    ['a page of the front end', '/index.html', false],
    ['a script address', 'javascript:alert(1)', false],
  ])('shows %s: %s', (_name, url, shown) => {
    expect(isChooserAddress(url)).toBe(shown);
    frameDialogHost(document).show('x', url);
    expect(frames().length).toBe(shown ? 1 : 0);
  });
});

describe('dialog frames on the channel', () => {
  it('hands the program\'s dialog and dialog_end frames to the host', () => {
    const handlers = new Map<string, (ev: { data: unknown }) => void>();
    const socket: SocketLike = {
      readyState: 1,
      send: () => {},
      addEventListener: (type: string, cb: (ev: { data: unknown }) => void) => handlers.set(type, cb),
    } as SocketLike;
    const host = { show: vi.fn(), end: vi.fn() };
    createChannel(loopbackLink('ws://x/ipc', () => socket), () => {}, host);
    const reply = (frame: unknown) => handlers.get('message')!({ data: JSON.stringify(frame) });
    reply({ t: 'dialog', id: 'a', url: URL_A });
    reply({ t: 'dialog', id: 7, url: URL_A });
    reply({ t: 'dialog_end', id: 'a' });
    expect(host.show.mock.calls).toEqual([['a', URL_A]]);
    expect(host.end.mock.calls).toEqual([['a']]);
  });
});
