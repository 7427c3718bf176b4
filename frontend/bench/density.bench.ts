// The timeline's density over a long meeting: 5,000 lines over two hours,
// computed cold (every line's words estimated) and warm (words from the cache),
// as the player bar recomputes it when the axis or the lines change.
import { bench, describe } from 'vitest';
import { computeDensity, createWordCache, type DensityLine } from '../src/views/meeting/player/density';

const LINES = 5000;
const AXIS = 7200;
const words = ['so', 'we', 'should', 'probably', 'ship', 'the', 'idea', 'before', 'strength', 'review', "don't", 'schedule'];

function meeting(withTimings: boolean): DensityLine[] {
  const lines: DensityLine[] = [];
  const span = AXIS / LINES;
  for (let i = 0; i < LINES; i++) {
    const start = i * span;
    const count = 6 + (i % 9);
    const text = Array.from({ length: count }, (_, w) => words[(i + w) % words.length]).join(' ');
    const step = (span * 0.9) / count;
    const wordTimings = withTimings
      ? JSON.stringify(text.split(' ').map((word, w) => ({ word, startTime: start + w * step, endTime: start + (w + 1) * step })))
      : null;
    lines.push({
      startTime: start,
      endTime: start + span * 0.9,
      text,
      wordTimings,
      speakerId: `s${i % 4}`,
      speakerColor: (i % 4) + 1,
      important: i % 97 === 0,
    });
  }
  return lines;
}

describe('density of 5,000 lines', () => {
  const spread = meeting(false);
  const timed = meeting(true);
  const warm = createWordCache();
  computeDensity({ committed: timed, pending: [], axis: AXIS, live: false, cache: warm });

  bench('cold, lines without word timings', () => {
    computeDensity({ committed: spread, pending: [], axis: AXIS, live: false, cache: createWordCache() });
  });
  bench('cold, lines with word timings', () => {
    computeDensity({ committed: timed, pending: [], axis: AXIS, live: false, cache: createWordCache() });
  });
  bench('warm cache, the axis changes', () => {
    computeDensity({ committed: timed, pending: [], axis: AXIS + Math.random(), live: false, cache: warm });
  });
});
