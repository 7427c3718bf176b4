// A meeting that failed may still hold work worth having: an interrupted
// import keeps the audio and lines it had, which play and export as a
// finished meeting's do.
//   failedWithKeptWork(meeting, hasAudio, segments.length)
import type { MeetingRow } from './types';

export const failedWithKeptWork = (meeting: Pick<MeetingRow, 'state'> | null, hasAudio: boolean, lineCount: number): boolean =>
  meeting?.state === 'failed' && (hasAudio || lineCount > 0);
