// The timeline's timing: how long the strip stands for (`axis`), how far the
// meeting has reached (`edge`) and where the playhead is (`head`), while live,
// while settling from live to ended, and ended; and the keyboard's steps.
//
//   const t = endedTiming({ settle: 0.5, lastElapsed: 130, duration: 600, playhead: 40 });

export interface Timing {
  axis: number;
  edge: number;
  head: number;
}

export const MIN_LIVE_AXIS = 300;
export const SETTLE_MS = 1150;
export const LIVE_TRAVEL_MS = 1000;
export const PLAYING_TRAVEL_MS = 100;

/** The elapsed time rounded up to whole minutes, but at least five minutes. */
export function liveAxis(elapsed: number): number {
  return Math.max(MIN_LIVE_AXIS, Math.ceil(Math.max(0, elapsed) / 60) * 60);
}

export function easeInOutCubic(t: number): number {
  const x = Math.min(1, Math.max(0, t));
  return x < 0.5 ? 4 * x * x * x : 1 - (2 - 2 * x) ** 3 / 2;
}

export const easeOutCubic = (t: number): number => 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;

const blend = (from: number, to: number, e: number) => from + (to - from) * e;

export function liveTiming(elapsed: number): Timing {
  const e = Math.max(0, elapsed);
  return { axis: liveAxis(e), edge: e, head: e };
}

/** The ended geometry, glided from the last live one by the settle value (1 for a bar that was never live). */
export function endedTiming(input: { settle: number; lastElapsed: number; duration: number; playhead: number }): Timing {
  const e = easeInOutCubic(input.settle);
  return {
    axis: blend(liveAxis(input.lastElapsed), input.duration, e),
    edge: blend(input.lastElapsed, input.duration, e),
    head: blend(input.lastElapsed, input.playhead, e),
  };
}

/** Where the playhead mark stands (fraction of the strip) and how long it glides there. */
export function playheadMark(kind: 'live' | 'ended', timing: Timing, playing: boolean): { fraction: number; travelMs: number } {
  const travelMs = kind === 'live' ? LIVE_TRAVEL_MS : playing ? PLAYING_TRAVEL_MS : 0;
  if (timing.axis <= 0) return { fraction: 0, travelMs };
  // While live the mark leads by one clock tick and glides there during the tick.
  const at = kind === 'live' ? timing.edge + travelMs / 1000 : timing.head;
  return { fraction: Math.min(1, Math.max(0, at / timing.axis)), travelMs };
}

/** Width in device pixels of the playhead, the pointer and the chapter ticks. */
export const lineWidth = (devicePixelRatio: number): number => Math.max(2, Math.round(devicePixelRatio * 1.5));

export interface KeyInput {
  key: string;
  shiftKey?: boolean;
}

/** The time a key moves the timeline to from `current`, or null for a key the timeline does not take. */
export function keyTarget(event: KeyInput, current: number, axis: number): number | null {
  const step = event.shiftKey ? 30 : 5;
  const clamp = (t: number) => Math.min(axis, Math.max(0, t));
  switch (event.key) {
    case 'ArrowLeft':
    case 'ArrowDown':
      return clamp(current - step);
    case 'ArrowRight':
    case 'ArrowUp':
      return clamp(current + step);
    case 'Home':
      return 0;
    case 'End':
      return Math.max(0, axis);
    case 'PageDown':
      return clamp(current - 30);
    case 'PageUp':
      return clamp(current + 30);
    default:
      return null;
  }
}

/** The slider's accessible values. */
export function sliderValues(kind: 'live' | 'ended', timing: Timing) {
  return kind === 'live'
    ? { label: 'Recording timeline', max: Math.round(timing.edge), now: Math.round(timing.edge) }
    : { label: 'Playback timeline', max: Math.round(timing.axis), now: Math.round(timing.head) };
}
