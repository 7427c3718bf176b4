// The level meter's drawing rules as pure functions: which bars are active,
// their target heights, the easing towards them and the idle glow.
//   const targets = barTargets(16, readRing());

import type { RingView } from './levels';
import { RING_SIZE } from './levels';

export const METER_HEIGHT = 20;
export const BAR_WIDTH = 2;
export const BAR_GAP = 1;
export const DEFAULT_BARS = 16;
export const MIN_BAR = 2;
export const GLOW_PERIOD_MS = 6000;
export const GLOW_REACH = 3;
export const IDLE_LEVEL = 0.01;
export const FULL_LEVEL = 0.5;
export const COLOUR_STEPS = 101;

export const meterWidth = (bars: number) => (BAR_WIDTH + BAR_GAP) * bars - BAR_GAP;

/** A level's target height: the square root of level / 0.5 (capped), times the meter height. */
export function levelHeight(level: number): number {
  return Math.sqrt(Math.min(level, FULL_LEVEL) / FULL_LEVEL) * METER_HEIGHT;
}

/** Per bar, left to right: its target height, or null when idle. */
export function barTargets(bars: number, ring: RingView): (number | null)[] {
  const out: (number | null)[] = [];
  for (let b = 0; b < bars; b++) {
    const age = bars - 1 - b;
    if (age >= ring.written || age >= RING_SIZE) {
      out.push(null);
      continue;
    }
    const s = ring.at(age);
    const level = (ring.micMuted ? 0 : s.mic) + (ring.systemMuted ? 0 : s.system);
    out.push(level < IDLE_LEVEL ? null : levelHeight(level));
  }
  return out;
}

/** One frame of easing: a quarter of the way, or all of it under reduced motion. */
export function easeHeight(drawn: number, target: number, reducedMotion: boolean): number {
  return reducedMotion ? target : drawn + (target - drawn) / 4;
}

export const drawnHeight = (h: number) => Math.max(MIN_BAR, h);

export const smootherstep = (t: number) => t * t * t * (t * (t * 6 - 15) + 10);

/** The glow's position in bar units at `timeMs`: there and back once per period, eased. */
export function glowPosition(timeMs: number, bars: number): number {
  const phase = (((timeMs % GLOW_PERIOD_MS) + GLOW_PERIOD_MS) % GLOW_PERIOD_MS) / GLOW_PERIOD_MS;
  const triangle = phase < 0.5 ? phase * 2 : 2 - phase * 2;
  return smootherstep(triangle) * (bars - 1);
}

/** How far an idle bar is lit by the glow, 0 to 1. */
export function glowAmount(bar: number, position: number): number {
  const distance = Math.abs(bar - position);
  return distance > GLOW_REACH ? 0 : 1 - distance / GLOW_REACH;
}

/** The colour step (0 to 100) of an active bar of height `h`. */
export function colourStep(h: number): number {
  return Math.round((Math.min(h, METER_HEIGHT) / METER_HEIGHT) * (COLOUR_STEPS - 1));
}
