// The speech-synthesis pack (`pocketTts`) as the Window section shows it:
// the sentence with its download size and the control at the right.
//   voicePackControl('failed') === 'retry'
import { isRecord, num, str } from '../../../stores/backend';

export const VOICE_PACK = 'pocketTts';

const MB = 1_048_576;

export interface VoicePackEntry {
  status: string;
  downloadedBytes: number;
  totalBytes: number;
  zipBytes: number;
}

/** The pack's entry in a download state; absent counts as skipped. */
export function readVoicePack(state: unknown): VoicePackEntry {
  const models = isRecord(state) && isRecord(state.models) ? state.models : {};
  const entry = isRecord(models[VOICE_PACK]) ? models[VOICE_PACK] : {};
  return {
    status: str(entry.status) ?? 'skipped',
    downloadedBytes: num(entry.downloadedBytes) ?? 0,
    totalBytes: num(entry.totalBytes) ?? 0,
    zipBytes: num(entry.zipBytes) ?? 0,
  };
}

export function voicePackSentence(zipBytes: number): string {
  const mb = Math.round(zipBytes / MB);
  return `Lets the assistant talk. The voice runs on this computer${mb > 0 ? ` and needs a ${mb} MB download.` : '.'}`;
}

export type VoicePackControl = 'unknown' | 'downloaded' | 'downloading' | 'extracting' | 'queued' | 'retry' | 'download';

/** What sits at the right of the row; null while the download state is not known yet. */
export function voicePackControl(status: string | null): VoicePackControl {
  switch (status) {
    case null:
      return 'unknown';
    case 'complete':
      return 'downloaded';
    case 'downloading':
      return 'downloading';
    case 'extracting':
      return 'extracting';
    case 'pending':
      return 'queued';
    case 'failed':
      return 'retry';
    default:
      return 'download';
  }
}

export const VOICE_PACK_LABELS: Readonly<Record<Exclude<VoicePackControl, 'retry' | 'download'>, string>> = {
  unknown: '…',
  downloaded: 'Downloaded',
  downloading: 'Downloading…',
  extracting: 'Extracting…',
  queued: 'Queued…',
};
