// The recognition options of the Transcription tab and how each card reads
// the download state: an option's status joins its two model packs, and the
// card shows a state or offers the one action that fits.
//   optionStatus(models, ASR_OPTIONS[0]) === 'downloading'

export type AsrVersion = 'v3' | 'v2' | 'fast';

export interface AsrOption {
  value: AsrVersion;
  /** The batch recogniser's pack, then the streaming preview's. */
  packs: readonly [string, string];
  label: string;
  description: string;
}

export const ASR_OPTIONS: readonly AsrOption[] = [
  {
    value: 'v3',
    packs: ['asrMultilingual', 'previewMultilingual'],
    label: 'A mix of languages',
    description: 'Anything from English to Japanese, Arabic, or Korean.',
  },
  { value: 'v2', packs: ['asr', 'preview'], label: 'English only', description: "Tuned for English, so it's a little faster and sharper." },
  {
    value: 'fast',
    packs: ['ctcVocab', 'eou'],
    label: 'English only (fast)',
    description: 'The lightest option, for slower computers. English only.',
  },
];

export type PackStatus = 'pending' | 'downloading' | 'extracting' | 'complete' | 'failed' | 'skipped';

/** What the cards read of a pack's entry in the download state. */
export interface ModelPack {
  status: string;
  downloadedBytes: number;
  totalBytes: number;
}

export type ModelPacks = Record<string, ModelPack>;

// The first status either pack has, in this order, is the option's.
const PRECEDENCE: readonly PackStatus[] = ['failed', 'downloading', 'extracting', 'pending'];

/** The two packs' joint status; null when neither pack is listed. */
export function optionStatus(packs: ModelPacks, option: AsrOption): PackStatus | null {
  const listed = option.packs.map((p) => packs[p]).filter((p): p is ModelPack => p !== undefined);
  if (listed.length === 0) return null;
  const first = PRECEDENCE.find((s) => listed.some((p) => p.status === s));
  if (first) return first;
  return listed.length === 2 && listed.every((p) => p.status === 'complete') ? 'complete' : 'skipped';
}

export function optionBytes(packs: ModelPacks, option: AsrOption): { downloaded: number; total: number } {
  return option.packs.reduce(
    (sum, p) => ({ downloaded: sum.downloaded + (packs[p]?.downloadedBytes ?? 0), total: sum.total + (packs[p]?.totalBytes ?? 0) }),
    { downloaded: 0, total: 0 },
  );
}

/** What the card shows at its right: a state text or a button. */
export type CardAction =
  | { kind: 'text'; text: string }
  | { kind: 'select' }
  | { kind: 'download'; label: 'Download' | 'Retry' };

const STATE_TEXT: Partial<Record<PackStatus, string>> = {
  downloading: 'Downloading…',
  extracting: 'Extracting…',
  pending: 'Queued…',
};

/** `status` undefined while the download state has not loaded. */
export function cardAction(status: PackStatus | null | undefined, selected: boolean): CardAction {
  if (status === undefined) return { kind: 'text', text: '…' };
  if (status === 'complete') return selected ? { kind: 'text', text: 'Selected' } : { kind: 'select' };
  const text = status === null ? undefined : STATE_TEXT[status];
  if (text) return { kind: 'text', text };
  return { kind: 'download', label: status === 'failed' ? 'Retry' : 'Download' };
}

/** The progress bar shows while the option downloads or extracts; the byte readout only while it downloads. */
export const showsProgress = (status: PackStatus | null | undefined) => status === 'downloading' || status === 'extracting';
