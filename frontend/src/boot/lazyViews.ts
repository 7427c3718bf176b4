// Loaders of the lazily loaded view chunks: each starts at most once and is
// remembered; a failed load is forgotten so that the next use tries again.
//
//   const settings = lazyChunk(() => import('../views/SettingsView'));
//   preloadAll();
export interface LazyChunk<T> {
  load(): Promise<T>;
  /** The loaded module, or null while not (yet) loaded. */
  loaded(): T | null;
}

const all: LazyChunk<unknown>[] = [];

export function lazyChunk<T>(importer: () => Promise<T>, register = true): LazyChunk<T> {
  let pending: Promise<T> | null = null;
  let done: T | null = null;
  const chunk: LazyChunk<T> = {
    load() {
      if (!pending) {
        pending = importer().then(
          (module) => {
            done = module;
            return module;
          },
          (error: unknown) => {
            pending = null;
            throw error;
          },
        );
      }
      return pending;
    },
    loaded: () => done,
  };
  if (register) all.push(chunk);
  return chunk;
}

/** Starts every registered loader; failures are ignored (the view retries on use). */
export function preloadAll(chunks: readonly LazyChunk<unknown>[] = all): void {
  for (const chunk of chunks) chunk.load().catch(() => {});
}
