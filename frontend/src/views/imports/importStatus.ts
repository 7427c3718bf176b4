// The running import's progress in words: the processed share, the status
// line with its time-left estimate, the batch heading and the queued rows'
// statuses.
//   importStatus({ totalMs: 600_000, processedMs: 60_000, elapsedMs: 10_000 }).line
//     === 'Transcribing · 10% · about 2 min left'

import type { ImportBatch } from '../../stores/engineStore';

/** Below this much processed audio the pace is too uncertain to guess from. */
export const ESTIMATE_MIN_AUDIO_MS = 15_000;
/** Below this much wall time the pace is too uncertain to guess from. */
export const ESTIMATE_MIN_WALL_MS = 3_000;
export const STATUS_REFRESH_MS = 5_000;

export interface ImportPace {
  totalMs: number;
  processedMs: number;
  elapsedMs: number;
}

export function timeLeft({ totalMs, processedMs, elapsedMs }: ImportPace): string | null {
  if (totalMs <= 0 || processedMs < ESTIMATE_MIN_AUDIO_MS || elapsedMs < ESTIMATE_MIN_WALL_MS) return null;
  const remaining = (Math.max(0, totalMs - processedMs) * elapsedMs) / processedMs;
  if (remaining < 50_000) return 'less than a minute left';
  return `about ${Math.round(remaining / 60_000)} min left`;
}

export interface ImportStatus {
  fraction: number;
  line: string;
}

export function importStatus(pace: ImportPace): ImportStatus {
  if (pace.processedMs <= 0) return { fraction: 0, line: 'Analyzing audio' };
  if (pace.totalMs <= 0) return { fraction: 0, line: 'Transcribing' };
  const fraction = Math.min(1, pace.processedMs / pace.totalMs);
  const estimate = timeLeft(pace);
  const line = `Transcribing · ${Math.round(fraction * 100)}%${estimate ? ` · ${estimate}` : ''}`;
  return { fraction, line };
}

export function batchHeading(batch: ImportBatch | null): string {
  const total = batch?.total ?? 0;
  return total > 1 ? `Importing ${batch?.position ?? 1} of ${total}` : 'Importing';
}

const WAIT_REASONS: Record<string, string> = {
  finishing: 'Next',
  recording: 'Waiting for your recording to finish',
  call: 'Waiting for your call to end',
};

/** "Queued", or for the file next in line the reason it waits. */
export function queuedStatus(nextInLine: boolean, waiting: string | null | undefined): string {
  return (nextInLine && waiting && WAIT_REASONS[waiting]) || 'Queued';
}
