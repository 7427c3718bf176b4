// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { lazyChunk, preloadAll } from './lazyViews';

describe('lazy view chunks', () => {
  it('loads once and remembers the module', async () => {
    const importer = vi.fn(async () => ({ View: 'v' }));
    const chunk = lazyChunk(importer, false);
    expect(chunk.loaded()).toBeNull();
    preloadAll([chunk]);
    preloadAll([chunk]);
    await chunk.load();
    expect(importer).toHaveBeenCalledTimes(1);
    expect(chunk.loaded()).toEqual({ View: 'v' });
  });

  it('forgets a failed load so the next use tries again', async () => {
    const importer = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue({ View: 'v' });
    const chunk = lazyChunk(importer, false);
    await expect(chunk.load()).rejects.toThrow('offline');
    await expect(chunk.load()).resolves.toEqual({ View: 'v' });
    expect(importer).toHaveBeenCalledTimes(2);
  });
});
