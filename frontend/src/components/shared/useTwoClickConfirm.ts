// A destructive control that asks for a second press within 3000 ms (or the
// given time) instead of a dialog: the first press arms it, the second runs
// it, time disarms it.
//
//   const del = useTwoClickConfirm(() => deleteMeeting());  <button onClick={del.trigger}>{del.confirming ? 'Delete?' : 'Delete'}</button>
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

export const CONFIRM_WINDOW_MS = 3000;

export interface TwoClickConfirm {
  confirming: boolean;
  trigger(): void;
  /** Disarms at once (focus or pointer gone). */
  cancel(): void;
}

export function useTwoClickConfirm(action: () => void, windowMs = CONFIRM_WINDOW_MS): TwoClickConfirm {
  const [confirming, setConfirming] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(action);
  latest.current = action;

  const disarm = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => disarm, []);

  const trigger = useCallback(() => {
    if (timer.current !== null) {
      disarm();
      setConfirming(false);
      latest.current();
      return;
    }
    setConfirming(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setConfirming(false);
    }, windowMs);
  }, [windowMs]);

  const cancel = useCallback(() => {
    disarm();
    setConfirming(false);
  }, []);

  return useMemo(() => ({ confirming, trigger, cancel }), [confirming, trigger, cancel]);
}
