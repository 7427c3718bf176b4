// The title bar's status chip as pure rules: the pipeline status (downloads,
// engine errors, model loading) and the first chip rule that matches.
//   const chip = statusChip({ pipeline: pipelineStatus(...), ... });

import { failedDownloadTitle, SERVER_UNREACHABLE, type DownloadView } from '../components/health/downloads';
import type { RecordReadiness } from '../components/health/readiness';

export type Stage = 'failed' | 'downloading' | 'compiling' | 'waiting' | 'ready';

export interface PipelineStatus {
  stage: Stage;
  label: string | null;
  progress: number;
  downloadedBytes: number;
  totalBytes: number;
}

export type ChipTone = 'idle' | 'busy' | 'warn' | 'error';

export type ChipActionKind = 'install' | 'downloadAndInstall' | 'retry';

export interface StatusChip {
  tone: ChipTone;
  label: string;
  tooltip: string | null;
  action: { label: string; kind: ChipActionKind } | null;
}

export function explainFailure(reason: string | null): string | null {
  if (!reason) return null;
  const r = reason.toLowerCase();
  if (['error sending request', 'dns', 'connect', 'network'].some((w) => r.includes(w)))
    return 'Check your internet connection.';
  if (r.includes('cancelled')) return 'The download was cancelled.';
  if (r.includes('http')) {
    const statuses = r.match(/\b\d{3}\b/g) ?? [];
    if (statuses.some((s) => Number(s) >= 400 && Number(s) <= 599)) return 'The server returned an error.';
  }
  return 'See logs for details.';
}

const ENGINE_ERROR_LABELS: Record<string, string> = {
  capture: 'Audio device unavailable. Open Settings > General.',
  recordingStart: "Couldn't start recording",
  workerCrash: 'Transcription stopped unexpectedly',
};

const BATCH_TEXT = {
  transcription: ['Downloading transcription models', 'Extracting transcription models'],
  llm: ['Downloading LLM', 'Extracting LLM'],
  mixed: ['Downloading models', 'Extracting models'],
  none: ['Downloading models', 'Extracting models'],
} as const;

const MIB = 1024 * 1024;

export interface PipelineInputs {
  download: DownloadView;
  engineError: string | null;
  engineErrorKind: string | null;
  modelPhases: string[];
  modelsReady: boolean;
}

export function pipelineStatus(i: PipelineInputs): PipelineStatus {
  const { download: d } = i;
  const base = { progress: d.overallProgress, downloadedBytes: d.downloadedBytes, totalBytes: d.totalBytes };
  if (d.isFailed) {
    const why = explainFailure(d.failReason);
    const title = failedDownloadTitle(d.neededFailedKinds);
    return { ...base, stage: 'failed', label: why ? `${title}. ${why}` : title };
  }
  if (i.engineError !== null)
    return { ...base, stage: 'failed', label: ENGINE_ERROR_LABELS[i.engineErrorKind ?? ''] ?? 'Model loading failed' };
  // A fetch of single packs leaves a failed phase standing while it runs (a
  // retry of the local model): its progress is what there is to tell.
  if (d.phase === 'downloading' || (d.phase === 'failed' && d.fetching)) {
    const [downloading, extracting] = BATCH_TEXT[d.activeBatch];
    let label: string;
    let progress = base.progress;
    if (d.downloadingCount === 0 && d.extractingCount > 0) {
      label = `${extracting}…`;
      progress = 1;
    } else if (d.serverUnreachable) {
      label = SERVER_UNREACHABLE;
    } else if (d.totalBytes > 0) {
      const pct = Math.round((d.downloadedBytes / d.totalBytes) * 100);
      label = `${downloading}: ${Math.round(d.downloadedBytes / MIB)} / ${Math.round(d.totalBytes / MIB)} MB (${pct}%)`;
    } else label = `${downloading}…`;
    return { ...base, progress, stage: i.modelsReady ? 'ready' : 'downloading', label };
  }
  if (i.modelPhases.some((p) => p === 'compiling' || p === 'loading'))
    return { ...base, stage: 'compiling', label: 'Compiling models…' };
  if (i.modelsReady) return { ...base, stage: 'ready', label: null };
  return { ...base, stage: 'waiting', label: 'Loading…' };
}

export interface ChipInputs {
  pipeline: PipelineStatus;
  update: { version: string; downloaded: boolean } | null;
  engineErrorKind: string | null;
  failReason: string | null;
  gate: RecordReadiness;
  modelsReady: boolean;
}

export function statusChip(i: ChipInputs): StatusChip | null {
  const { pipeline: p } = i;
  if (p.stage === 'downloading' || p.stage === 'compiling')
    return {
      tone: 'busy',
      label: p.label ?? (p.stage === 'downloading' ? 'Downloading models…' : 'Compiling models…'),
      tooltip: null,
      action: null,
    };
  if (i.update)
    return {
      tone: 'idle',
      label: `v${i.update.version} available`,
      tooltip: null,
      action: i.update.downloaded
        ? { label: 'Update and restart', kind: 'install' }
        : { label: 'Download and restart', kind: 'downloadAndInstall' },
    };
  if (p.stage === 'failed') {
    const kind = i.engineErrorKind;
    return {
      tone: kind === 'capture' ? 'warn' : 'error',
      label: p.label ?? 'Model download failed',
      tooltip: i.failReason,
      action: kind === null || kind === 'modelLoad' ? { label: 'Retry', kind: 'retry' } : null,
    };
  }
  if (!i.gate.canRecord && i.gate.reason) {
    if (p.stage === 'ready' && p.label) return { tone: 'busy', label: p.label, tooltip: null, action: null };
    return { tone: i.gate.reason.endsWith('…') ? 'busy' : 'warn', label: i.gate.reason, tooltip: null, action: null };
  }
  if (i.modelsReady && p.stage === 'ready' && p.label) return { tone: 'busy', label: p.label, tooltip: null, action: null };
  return null;
}
