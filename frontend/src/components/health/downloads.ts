// The model downloads as the views read them: the back end's whole download
// state, kept current from `download:progress`, and the view derived from it.
//   const { phase, coreModelsDownloading } = useDownloadState();

import { create } from 'zustand';
import { isRecord, listenQuietly, num, singleStart, str, type Backend } from '../../stores/backend';

/** One model pack's entry; the byte counts are 0 where the back end leaves them out. */
export interface PackDownload {
  status: string;
  downloadedBytes: number;
  totalBytes: number;
  zipBytes: number;
}

export interface DownloadState {
  phase: { status: string; reason?: string | null };
  downloadedBytes: number;
  totalBytes: number;
  models: Record<string, PackDownload>;
}

export type ActiveBatch = 'llm' | 'transcription' | 'mixed' | 'none';

export interface DownloadView {
  phase: string;
  overallProgress: number;
  isFailed: boolean;
  failReason: string | null;
  activeBatch: ActiveBatch;
  coreModelsDownloading: boolean;
  downloadingCount: number;
  extractingCount: number;
  downloadedBytes: number;
  totalBytes: number;
  /** The kinds whose last attempt failed, in the order of the state's map. */
  failedKinds: string[];
}

const LLM_KINDS = new Set(['llmServer', 'llmModel']);
/** The packs no recording needs: the local language model and the assistant's voice. */
export const OPTIONAL_KINDS: ReadonlySet<string> = new Set([...LLM_KINDS, 'pocketTts']);
const ACTIVE = new Set(['pending', 'downloading', 'extracting']);

/** Reads a payload into a download state; anything unreadable is null. */
export function readDownloadState(value: unknown): DownloadState | null {
  if (!isRecord(value) || !isRecord(value.phase)) return null;
  const models: DownloadState['models'] = {};
  if (isRecord(value.models))
    for (const [kind, entry] of Object.entries(value.models))
      if (isRecord(entry))
        models[kind] = {
          status: str(entry.status) ?? '',
          downloadedBytes: num(entry.downloadedBytes) ?? 0,
          totalBytes: num(entry.totalBytes) ?? 0,
          zipBytes: num(entry.zipBytes) ?? 0,
        };
  return {
    phase: { status: str(value.phase.status) ?? 'idle', reason: str(value.phase.reason) },
    downloadedBytes: num(value.downloadedBytes) ?? 0,
    totalBytes: num(value.totalBytes) ?? 0,
    models,
  };
}

export function deriveDownloadView(state: DownloadState | null): DownloadView {
  const phase = state?.phase.status ?? 'idle';
  const total = state?.totalBytes ?? 0;
  const downloaded = state?.downloadedBytes ?? 0;
  const entries = Object.entries(state?.models ?? {});
  const active = entries.filter(([, m]) => ACTIVE.has(m.status)).map(([kind]) => kind);
  const llm = active.some((k) => LLM_KINDS.has(k));
  const other = active.some((k) => !LLM_KINDS.has(k));
  const activeBatch: ActiveBatch = llm && other ? 'mixed' : llm ? 'llm' : other ? 'transcription' : 'none';
  return {
    phase,
    overallProgress: total > 0 ? downloaded / total : 0,
    isFailed: phase === 'failed',
    failReason: phase === 'failed' ? (state?.phase.reason ?? null) : null,
    activeBatch,
    coreModelsDownloading: phase === 'downloading' && (activeBatch === 'transcription' || activeBatch === 'mixed'),
    downloadingCount: entries.filter(([, m]) => m.status === 'downloading').length,
    extractingCount: entries.filter(([, m]) => m.status === 'extracting').length,
    downloadedBytes: downloaded,
    totalBytes: total,
    failedKinds: entries.filter(([, m]) => m.status === 'failed').map(([kind]) => kind),
  };
}

/**
 * The headline of a failed download, naming what failed:
 * "Local model download failed"; "Model download failed" when no pack is marked.
 */
export function failedDownloadTitle(failedKinds: readonly string[]): string {
  const speech = failedKinds.filter((k) => !OPTIONAL_KINDS.has(k)).length;
  const names: string[] = [];
  if (speech > 0) names.push(speech === 1 ? 'transcription model' : 'transcription models');
  if (failedKinds.some((k) => LLM_KINDS.has(k))) names.push('local model');
  if (failedKinds.includes('pocketTts')) names.push('voice pack');
  if (names.length === 0) return 'Model download failed';
  const last = names.pop() as string;
  const listed = names.length > 0 ? `${names.join(', ')} and ${last}` : last;
  return `${listed.charAt(0).toUpperCase()}${listed.slice(1)} download failed`;
}

interface DownloadStore {
  state: DownloadState | null;
}

export const useDownloadStore = create<DownloadStore>()(() => ({ state: null }));

const start = singleStart('initDownloadState');

/** Reads the state once, then follows every `download:progress`; an event wins over a late first answer. */
export function initDownloadState(b: Backend): void {
  start();
  let eventSeen = false;
  void listenQuietly(b, 'download:progress', (p) => {
    const state = readDownloadState(p);
    if (!state) return;
    eventSeen = true;
    useDownloadStore.setState({ state });
  });
  b.invoke('download_get_state')
    .then((value) => {
      const state = readDownloadState(value);
      if (state && !eventSeen) useDownloadStore.setState({ state });
    })
    .catch((error: unknown) => console.error('[useDownloadState] failed to fetch:', error));
}

// The view is memoised on the state object, so selectors see a stable value.
let memo: { state: DownloadState | null; view: DownloadView } = { state: null, view: deriveDownloadView(null) };
export function currentDownloadView(state: DownloadState | null): DownloadView {
  if (memo.state !== state) memo = { state, view: deriveDownloadView(state) };
  return memo.view;
}

export function useDownloadState(): DownloadView {
  return currentDownloadView(useDownloadStore((s) => s.state));
}
