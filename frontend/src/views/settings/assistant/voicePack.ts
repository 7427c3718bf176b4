// The speech-synthesis pack (`pocketTts`) as the Window section shows it:
// the sentence with its download size and the control at the right.
//   voicePackControl('failed') === 'retry'
import type { DownloadState, PackDownload } from '../../../components/health/downloads';

export const VOICE_PACK = 'pocketTts';

const MB = 1_048_576;

export type VoicePackEntry = PackDownload;

// One constant, so a selector returning it keeps a stable value.
const NOT_LISTED: VoicePackEntry = { status: 'skipped', downloadedBytes: 0, totalBytes: 0, zipBytes: 0 };

/** The pack's entry in the download state's models; absent counts as skipped. */
export const readVoicePack = (models: DownloadState['models']): VoicePackEntry => models[VOICE_PACK] ?? NOT_LISTED;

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
