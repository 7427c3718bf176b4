import { afterEach, describe, expect, it, vi } from 'vitest';
import { writeClipboard } from './clipboard';

const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
afterEach(() => {
  if (original) Object.defineProperty(navigator, 'clipboard', original);
  else delete (navigator as { clipboard?: unknown }).clipboard;
});

const withClipboard = (value: unknown) => Object.defineProperty(navigator, 'clipboard', { value, configurable: true });

describe('writeClipboard', () => {
  it('writes the text through the page clipboard', async () => {
    const writeText = vi.fn(async () => {});
    withClipboard({ writeText });
    await writeClipboard('notes');
    expect(writeText).toHaveBeenCalledWith('notes');
  });

  it.each([
    ['the page has no clipboard', undefined, "The clipboard isn't available here"],
    ['the write is refused', { writeText: () => Promise.reject(new Error('denied')) }, 'denied'],
  ])('rejects when %s', async (_name, clipboard, message) => {
    withClipboard(clipboard);
    await expect(writeClipboard('notes')).rejects.toThrow(message);
  });
});
