// The ear's three level bars: every 66 ms the newest audio level is pushed in
// front of the last ones and each bar is scaled from its value.
//
//   const values = pushLevel(values, earLevel(readRing()));  values.map(barScale)

import { useEffect, useState } from 'react';
import { readRing, type RingView } from '../../components/health/levels';

export const BAR_COUNT = 3;
export const BAR_TICK_MS = 66;

/** The newest level as the bars read it: 0 before anything was written. */
export function earLevel(ring: RingView): number {
  if (ring.written === 0) return 0;
  const { mic, system } = ring.at(0);
  return Math.min(1, Math.sqrt(Math.max(mic, system, 0)) * 1.6);
}

export const pushLevel = (values: readonly number[], level: number): number[] => [level, ...values].slice(0, BAR_COUNT);

export const barScale = (value: number): number => (value < 0.04 ? 0.3 : 0.35 + 0.65 * value);

const RESTING = Array.from({ length: BAR_COUNT }, () => 0);

/** The bars' scales while `live`, resting otherwise. */
export function useLevelBars(live: boolean): number[] {
  const [values, setValues] = useState<number[]>(RESTING);
  useEffect(() => {
    if (!live) {
      setValues(RESTING);
      return;
    }
    const t = setInterval(() => setValues((v) => pushLevel(v, earLevel(readRing()))), BAR_TICK_MS);
    return () => clearInterval(t);
  }, [live]);
  return values.map(barScale);
}
