// "Check now": the check is only started here; what it finds shows in the
// window's update banner. The row settles after 2.5 s with a hint pointing
// there, and returns to idle 6 s later. A new click starts over.
import { useEffect, useRef, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { CHECK_HINT_MS, CHECK_SETTLE_MS, type CheckState } from './about';

export function useUpdateCheck(): [CheckState, () => void] {
  const { bridge } = usePage();
  const [state, setState] = useState<CheckState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clear = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);

  const check = () => {
    clear();
    setState('checking');
    bridge!.updater.checkForUpdates().catch((error: unknown) => console.error('[AboutTab] update check failed:', error));
    timer.current = setTimeout(() => {
      setState('settled');
      timer.current = setTimeout(() => {
        timer.current = null;
        setState('idle');
      }, CHECK_HINT_MS);
    }, CHECK_SETTLE_MS);
  };
  return [state, check];
}
