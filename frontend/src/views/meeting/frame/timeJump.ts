// A jump of the player bar to a time shows the transcript there: the committed
// line whose start is nearest, centred. In a live meeting the transcript first
// stops following the newest line, or it would pull the view back down.
import type { Id, TranscriptScrollHandle } from '../types';

/** The line starting nearest `seconds`; on a tie the earlier one. */
export function nearestLine<T extends { id: Id; startTime: number }>(lines: readonly T[], seconds: number): T | null {
  let best: T | null = null;
  for (const line of lines) {
    if (!best) {
      best = line;
      continue;
    }
    const d = Math.abs(line.startTime - seconds);
    const bestD = Math.abs(best.startTime - seconds);
    if (d < bestD || (d === bestD && line.startTime < best.startTime)) best = line;
  }
  return best;
}

export function jumpTranscriptTo(
  scroll: TranscriptScrollHandle,
  committed: readonly { id: Id; startTime: number }[],
  seconds: number,
  live: boolean,
): void {
  if (live) scroll.detachAutoScroll?.();
  const line = nearestLine(committed, seconds);
  if (line) scroll.scrollToSegment?.(line.id, { align: 'center', behavior: 'smooth' });
}
