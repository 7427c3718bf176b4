// The speakers panel's "now": renewed every 15 s while live, else fixed at the
// moment the panel appeared.
import { useEffect, useState } from 'react';

export const PANEL_CLOCK_MS = 15_000;

export function usePanelClock(live: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!live) return;
    const t = setInterval(() => setNow(Date.now()), PANEL_CLOCK_MS);
    return () => clearInterval(t);
  }, [live]);
  return now;
}
