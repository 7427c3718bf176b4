// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cardProgress, speakersPhase, untilNextPhase } from './timing';

describe('preview clocks', () => {
  it.each([
    [0, 0],
    [49, 0],
    [50, 0.005],
    [5_000, 0.5],
    [10_000, 1],
    [20_000, 1],
  ])('a card %i ms in shows progress %d', (ms, progress) => {
    expect(cardProgress(ms)).toBeCloseTo(progress);
  });

  it.each([
    [0, 'unassigned', 1_400],
    [1_400, 'ringed', 1_000],
    [2_400, 'named', 800],
    [3_200, 'learned', 4_400],
    [7_599, 'learned', 1],
    [7_600 + 1_500, 'ringed', 900],
  ])('the speakers loop at %i ms is %s, next change in %i ms', (ms, phase, next) => {
    expect(speakersPhase(ms)).toBe(phase);
    expect(untilNextPhase(ms)).toBe(next);
  });
});
