import { afterEach, describe, expect, it } from 'vitest';
import { CLOSED_TEXT, CLOSED_TITLE } from './closedNotice';
import { closedNoticeFor, createChannel, loopbackLink, type SocketLike } from './transport';

// A socket the test opens and closes as the program would.
class FakeSocket implements SocketLike {
  readyState = 0;
  private handlers = new Map<string, ((ev: { data: unknown }) => void)[]>();
  send(): void {}
  addEventListener(type: string, cb: (ev: { data: unknown }) => void): void {
    this.handlers.set(type, [...(this.handlers.get(type) ?? []), cb]);
  }
  fire(type: 'open' | 'close' | 'error') {
    this.readyState = type === 'open' ? 1 : 3;
    for (const cb of this.handlers.get(type) ?? []) cb({ data: undefined });
  }
}

/** A page of window `search` whose channel runs over a fake socket, with an editor in it. */
function pageWith(search: string) {
  const root = document.createElement('div');
  root.id = 'root';
  const title = document.createElement('input');
  title.value = 'Unsaved title';
  root.append(title);
  document.body.append(root);
  title.focus();
  const pageHandlers = new Map<string, () => void>();
  const win = {
    document,
    location: { search },
    addEventListener: (type: string, cb: () => void) => pageHandlers.set(type, cb),
  } as unknown as Window;
  let socket!: FakeSocket;
  const channel = createChannel(
    loopbackLink('ws://127.0.0.1:1/ipc', () => (socket = new FakeSocket())),
    () => {},
    undefined,
    closedNoticeFor(win),
  );
  socket.fire('open');
  return { channel, socket, root, title, leave: () => pageHandlers.get('pagehide')?.() };
}

const notice = () => document.querySelector<HTMLElement>('[data-testid="closed-notice"]');

afterEach(() => {
  document.body.replaceChildren();
});

describe('the closed notice', () => {
  it.each([
    ['closes', 'close'],
    ['fails', 'error'],
  ] as const)('covers the main page and blocks it when its socket %s', async (_, how) => {
    const { channel, socket, root, title } = pageWith('?token=abc');
    const pending = channel.invoke('db_fetch_meeting', { id: 'm1' });
    socket.fire(how);
    await expect(pending).rejects.toMatch(/connection to the program closed/);

    const shown = notice();
    expect(shown).not.toBeNull();
    expect(shown!.getAttribute('role')).toBe('alertdialog');
    expect(shown!.textContent).toBe(`${CLOSED_TITLE}${CLOSED_TEXT}`);
    expect(CLOSED_TITLE).toBe('vorma has closed.');
    expect(CLOSED_TEXT).toBe(
      'Edits not yet saved were not kept. When vorma starts again, it logs its new address, token included, on the terminal and in logs/vorma.log, on the line that begins “[shell] loopback page:”.',
    );
    // Nothing under it takes clicks or keys: the page is inert and lost the focus.
    expect(root.hasAttribute('inert')).toBe(true);
    expect(document.activeElement).not.toBe(title);
    const key = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    shown!.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
  });

  it('is shown once, however the socket ends', () => {
    const { socket } = pageWith('?token=abc');
    socket.fire('error');
    socket.fire('close');
    expect(document.querySelectorAll('[data-testid="closed-notice"]')).toHaveLength(1);
  });

  it('says nothing while the socket is open', () => {
    pageWith('?token=abc');
    expect(notice()).toBeNull();
  });

  it('says nothing when the page itself is being left', () => {
    const { socket, leave } = pageWith('?token=abc');
    leave();
    socket.fire('close');
    expect(notice()).toBeNull();
  });

  it("says nothing in another window's page, which sits under the main page's", () => {
    const { socket, root } = pageWith('?window=notification&slot=0&label=notification-slot-0&token=abc');
    socket.fire('close');
    expect(notice()).toBeNull();
    expect(root.hasAttribute('inert')).toBe(false);
  });
});
