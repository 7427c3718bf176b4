// Whether the window is wide enough for the column beside the preview panel.
import { useEffect, useMemo, useState } from 'react';

const WIDE = '(min-width: 1000px)';

export function useWideWindow(): boolean {
  const query = useMemo(() => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(WIDE) : null), []);
  const [wide, setWide] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const onChange = () => setWide(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return wide;
}
