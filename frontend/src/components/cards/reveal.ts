// The pacing of a growing text that is shown a little behind: how many
// characters to show at once when the text changes, and when to show the next
// ones. Pure, so that the clock and the random source stay with the caller.
//
//   let count = settleReveal(shown, text.length, { immediate: reduced });
//   const step = nextRevealStep(count, text.length, { random: Math.random });
//   if (step) setTimeout(() => show(step.count), step.delayMs);

/** Further behind than this, the reveal jumps to this many characters behind the end. */
export const JUMP_BEHIND = 90;
/** Further behind than this, characters come in bursts. */
export const BURST_BEHIND = 48;
export const BURST_INTERVAL_MS = 8;
export const BURST_DIVISOR = 16;
export const MIN_STEP_MS = 12;
export const MAX_STEP_MS = 64;

/**
 * The count to show at once for a text of `length` characters when `count`
 * were shown: everything when immediate, clamped when the text shrank, one
 * character of a text that follows an empty one, and no more than
 * `JUMP_BEHIND` behind.
 */
export function settleReveal(count: number, length: number, options: { immediate: boolean }): number {
  if (options.immediate || count >= length) return length;
  let next = count <= 0 && length > 0 ? 1 : count;
  if (length - next > JUMP_BEHIND) next = length - JUMP_BEHIND;
  return next;
}

export interface RevealStepOptions {
  /** Spreads the characters behind over this many milliseconds. */
  paceWindowMs?: number;
  /** A number in [0, 1); Math.random unless a test fixes it. */
  random: () => number;
}

export interface RevealStep {
  delayMs: number;
  count: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The next step of a reveal behind its text, or null once it has caught up. */
export function nextRevealStep(count: number, length: number, options: RevealStepOptions): RevealStep | null {
  const behind = length - count;
  if (behind <= 0) return null;
  if (behind > BURST_BEHIND)
    return { delayMs: BURST_INTERVAL_MS, count: Math.min(length, count + Math.ceil(behind / BURST_DIVISOR)) };
  const delayMs =
    options.paceWindowMs !== undefined
      ? clamp(options.paceWindowMs / behind, MIN_STEP_MS, MAX_STEP_MS)
      : 26 + 52 / (behind * behind) + options.random() * 16;
  return { delayMs, count: count + 1 };
}

/** Below this level the listening caret rests. */
export const LISTENING_REST_LEVEL = 0.05 / 12;

/** The listening caret's height factor and opacity for an input level. */
export function listeningCaret(level: number): { scale: number; opacity: number } {
  if (!(level >= LISTENING_REST_LEVEL)) return { scale: 1, opacity: 0.55 };
  const factor = Math.min(1, 12 * level);
  return { scale: 1 + 1.1 * factor, opacity: 0.55 + 0.45 * factor };
}
