// Renders a lazily loaded view: directly when its chunk has loaded, else
// after loading it (the chunk loader remembers and retries failures). The
// way chosen at mount is kept: switching from the suspended form to the
// direct one on a later render would remount the view and lose its state.
import { Suspense, lazy, useMemo, useState, type ComponentType, type ReactNode } from 'react';
import type { LazyChunk } from '../boot/lazyViews';

export function LazyView<P extends object>({
  chunk,
  pick,
  props,
  fallback = null,
}: {
  chunk: LazyChunk<Record<string, unknown>>;
  pick: string;
  props: P;
  fallback?: ReactNode;
}) {
  const [loadedAtMount] = useState(() => chunk.loaded());
  const Lazy = useMemo(
    () =>
      lazy(async () => {
        const module = await chunk.load();
        return { default: module[pick] as ComponentType<P> };
      }),
    [chunk, pick],
  );
  if (loadedAtMount) {
    const View = loadedAtMount[pick] as ComponentType<P>;
    return <View {...props} />;
  }
  return (
    <Suspense fallback={fallback}>
      <Lazy {...props} />
    </Suspense>
  );
}
