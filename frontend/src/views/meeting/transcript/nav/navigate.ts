// Going to a time of the meeting (summary links, chapters): the nearest line
// by start time, scrolled to the centre once the transcript can scroll to it.
import type { Id, TranscriptScrollHandle } from '../../types';

export const NAVIGATE_RETRY_FRAMES = 15;
export const HIGHLIGHT_MS = 1500;

/** The line whose start is nearest `seconds`; the first of equally near ones. */
export function nearestLine(lines: readonly { id: Id; startTime: number }[], seconds: number): Id | null {
  let best: Id | null = null;
  let distance = Infinity;
  for (const line of lines) {
    const d = Math.abs(line.startTime - seconds);
    if (d < distance) {
      distance = d;
      best = line.id;
    }
  }
  return best;
}

/**
 * Scrolls to the line, retrying on each animation frame while the transcript
 * cannot reach it yet (the tab is still switching, the row not rendered), up
 * to 15 times. Returns a cancel function.
 */
export function scrollWhenReady(
  handle: { current: TranscriptScrollHandle },
  segmentId: Id,
  raf: (cb: () => void) => number = requestAnimationFrame,
  cancelRaf: (id: number) => void = cancelAnimationFrame,
): () => void {
  let frame = 0;
  let tries = 0;
  const attempt = () => {
    if (handle.current.scrollToSegment?.(segmentId, { align: 'center', behavior: 'smooth' })) return;
    if (++tries > NAVIGATE_RETRY_FRAMES) return;
    frame = raf(attempt);
  };
  attempt();
  return () => cancelRaf(frame);
}
