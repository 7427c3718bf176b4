// The clocks of the previews: the notification card's countdown and the
// speakers loop, as pure functions of the time elapsed.

export const CARD_COUNTDOWN_MS = 10_000;
export const CARD_TICK_MS = 50;
/** The countdown a card shows, still, when the system asks for reduced motion. */
export const REDUCED_CARD_PROGRESS = 0.3;

/** The card's time progress after `elapsedMs`, counted in whole ticks, 0 to 1. */
export function cardProgress(elapsedMs: number): number {
  const ticks = Math.floor(Math.max(0, elapsedMs) / CARD_TICK_MS);
  return Math.min(1, (ticks * CARD_TICK_MS) / CARD_COUNTDOWN_MS);
}

export const SPEAKERS_LOOP_MS = 7_600;

export type SpeakersPhase = 'unassigned' | 'ringed' | 'named' | 'learned';

const PHASES: readonly { at: number; phase: SpeakersPhase }[] = [
  { at: 3_200, phase: 'learned' },
  { at: 2_400, phase: 'named' },
  { at: 1_400, phase: 'ringed' },
  { at: 0, phase: 'unassigned' },
];

export function speakersPhase(elapsedMs: number): SpeakersPhase {
  const t = ((elapsedMs % SPEAKERS_LOOP_MS) + SPEAKERS_LOOP_MS) % SPEAKERS_LOOP_MS;
  return PHASES.find((p) => t >= p.at)!.phase;
}

/** Milliseconds from `elapsedMs` to the loop's next change of phase. */
export function untilNextPhase(elapsedMs: number): number {
  const t = elapsedMs % SPEAKERS_LOOP_MS;
  const next = [1_400, 2_400, 3_200, SPEAKERS_LOOP_MS].find((at) => at > t)!;
  return next - t;
}
