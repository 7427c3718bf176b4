import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { lazyChunk } from '../boot/lazyViews';
import { LazyView } from './LazyView';

function Counter({ label }: { label: string }) {
  const [count, setCount] = useState(0);
  return (
    <button type="button" onClick={() => setCount(count + 1)}>
      {label} {count}
    </button>
  );
}

describe('LazyView', () => {
  afterEach(cleanup);

  it('keeps the view and its state when the page draws again after the chunk has loaded', async () => {
    const chunk = lazyChunk<Record<string, unknown>>(async () => ({ Counter }), false);
    const page = (label: string) => <LazyView chunk={chunk} pick="Counter" props={{ label }} />;
    const { rerender } = render(page('clicks'));
    await act(async () => {
      await chunk.load();
    });
    fireEvent.click(await screen.findByRole('button', { name: 'clicks 0' }));
    expect(screen.getByRole('button').textContent).toBe('clicks 1');
    // A later draw of the page (a settings change, say) must not start the view over.
    rerender(page('taps'));
    expect(screen.getByRole('button').textContent).toBe('taps 1');
  });

  it('draws a chunk loaded before it at once', () => {
    const chunk = lazyChunk<Record<string, unknown>>(async () => ({ Counter }), false);
    return chunk.load().then(() => {
      render(<LazyView chunk={chunk} pick="Counter" props={{ label: 'ready' }} />);
      expect(screen.getByRole('button').textContent).toBe('ready 0');
    });
  });
});
