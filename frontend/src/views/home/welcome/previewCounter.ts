// The welcome previews' counters: from 0 to a target in equal steps over a
// duration, stopping at the target. A preview that is not playing shows its
// end state; a preview restarts by mounting afresh (a new key).
//   const words = usePreviewCounter(20, 2400, playing);

import { useEffect, useState } from 'react';

export function usePreviewCounter(target: number, durationMs: number, playing: boolean): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!playing || target <= 0) return;
    // One interval for the whole run, so that the steps do not drift.
    let steps = 0;
    const timer = setInterval(() => {
      steps += 1;
      setCount(steps);
      if (steps >= target) clearInterval(timer);
    }, durationMs / target);
    return () => clearInterval(timer);
  }, [target, durationMs, playing]);
  return playing ? Math.min(count, target) : target;
}
