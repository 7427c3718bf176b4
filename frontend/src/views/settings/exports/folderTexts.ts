// The texts of a folder action's editor that depend on what it reaches: the
// folder button and hint, and the backfill's count, progress and result.
//
//   backfillHint(1) === '1 completed recording can be exported in one shot.'
import { lastTwoParts } from './actionSummary';

export const folderHint = (directory: string | null): string =>
  directory ? 'Files are written here as soon as the recording ends.' : 'Choose where exported files go.';

export const folderButtonLabel = (directory: string | null): string => (directory ? lastTwoParts(directory) : 'Choose folder');

const recordings = (n: number) => `${n} ${n === 1 ? 'recording' : 'recordings'}`;

export const backfillHint = (count: number): string => `${count} completed ${count === 1 ? 'recording' : 'recordings'} can be exported in one shot.`;

export const backfillProgress = (completed: number, total: number): string => `${completed}/${total}…`;

export const backfillDone = (exported: number): string => `Exported ${recordings(exported)}`;

export const BACKFILL_FAILED = 'Export failed. Check console for details';

export const audioHint = (recordingAudio: boolean): string =>
  recordingAudio ? 'Copy the audio file to this folder alongside the markdown.' : 'Requires Record audio, in Recording behaviour.';
