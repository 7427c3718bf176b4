// Remembers a scrolling container's offset for the history entry on screen
// and restores it once, when the list first draws with rows.
//   const ref = useScrollMemory<HTMLDivElement>(rows.length > 0)

import { useEffect, useLayoutEffect, useRef } from 'react';
import { recallForEntry, rememberForEntry } from '../../stores/entryMemory';
import { useNavigationStore } from '../../stores/navigationStore';

const KEY = 'scroll';

export function useScrollMemory<T extends HTMLElement>(hasRows: boolean) {
  const entry = useNavigationStore((s) => s.view);
  const ref = useRef<T | null>(null);
  const restored = useRef(false);

  useLayoutEffect(() => {
    const el = ref.current;
    if (restored.current || !hasRows || !el) return;
    restored.current = true;
    const top = recallForEntry<number>(entry, KEY);
    if (typeof top === 'number') el.scrollTop = top;
  }, [hasRows, entry]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const onScroll = () => rememberForEntry(entry, KEY, el.scrollTop);
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => el.removeEventListener('scroll', onScroll);
  }, [entry]);

  return ref;
}
