// The model downloads as the views read them: the back end's whole download
// state, kept current from `download:progress`, and the view derived from it
// and from which optional packs the settings still need.
//   const { phase, coreModelsDownloading } = useDownloadState();

import { create } from 'zustand';
import { isRecord, listenQuietly, num, singleStart, str, type Backend } from '../../stores/backend';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { cleanupUsesProfile } from '../llm/cleanupProfile';

/** One model pack's entry; the byte counts are 0 where the back end leaves them out. */
export interface PackDownload {
  status: string;
  downloadedBytes: number;
  totalBytes: number;
  zipBytes: number;
  /** The fetch is retrying a download server it could not reach (absent: it is not). */
  unreachable?: boolean;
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
  /**
   * A failure stands: the phase failed and a pack that something still needs
   * is marked failed. A phase left failed while a later fetch runs, or whose
   * failed packs no setting needs any more, is no failure to show.
   */
  isFailed: boolean;
  /** The phase's reason, only while `isFailed`. */
  failReason: string | null;
  /** The failed packs that something still needs: what a failure headline names. */
  neededFailedKinds: string[];
  /** Some pack is being downloaded or extracted now, whatever the phase. */
  fetching: boolean;
  /** A pack being downloaded waits to try again a download server it could not reach. */
  serverUnreachable: boolean;
  activeBatch: ActiveBatch;
  coreModelsDownloading: boolean;
  downloadingCount: number;
  extractingCount: number;
  downloadedBytes: number;
  totalBytes: number;
  /** The kinds whose last attempt failed, in the order of the state's map. */
  failedKinds: string[];
}

/** What a download says while a fetch waits to try again a server it could not reach. */
export const SERVER_UNREACHABLE = "The download server can't be reached. Trying again…";

const LLM_KINDS = new Set(['llmServer', 'llmModel']);
/** The packs no recording needs: the local language model and the assistant's voice. */
export const OPTIONAL_KINDS: ReadonlySet<string> = new Set([...LLM_KINDS, 'pocketTts']);
const ACTIVE = new Set(['pending', 'downloading', 'extracting']);
const FETCHING = new Set(['downloading', 'extracting']);

/** Which optional packs some setting uses; every speech pack is always needed. */
export interface PackNeeds {
  localModel: boolean;
  voicePack: boolean;
}

/** Before the settings are known every pack counts as needed. */
export const ALL_NEEDED: PackNeeds = { localModel: true, voicePack: true };

const asRecord = (v: unknown): Record<string, unknown> | null => (isRecord(v) ? v : null);

/**
 * The optional packs the settings use: the built-in model while the default
 * summary model or a dictation clean-up that is on (globally or for one
 * application, whose unset fields take the global ones) is a profile of the
 * local kind; the voice pack while it is wanted and the assistant is on.
 */
export function packNeeds(settings: Settings | null): PackNeeds {
  if (!settings) return ALL_NEEDED;
  const llm = asRecord(settings.llm);
  const profiles = Array.isArray(llm?.profiles) ? llm.profiles : [];
  const isLocal = (id: unknown) =>
    typeof id === 'string' && profiles.some((p) => isRecord(p) && p.id === id && (p.provider ?? 'local') === 'local');
  return {
    localModel: isLocal(llm?.summaryProfileId) || cleanupUsesProfile(settings, isLocal),
    voicePack: settings.agentVoicePackWanted === true && asRecord(settings.experimental)?.assistant === true,
  };
}

function isNeeded(kind: string, needs: PackNeeds): boolean {
  if (LLM_KINDS.has(kind)) return needs.localModel;
  if (kind === 'pocketTts') return needs.voicePack;
  return true;
}

/** Reads a payload into a download state; anything unreadable is null. */
export function readDownloadState(value: unknown): DownloadState | null {
  if (!isRecord(value) || !isRecord(value.phase)) return null;
  const models: DownloadState['models'] = {};
  if (isRecord(value.models))
    for (const [kind, entry] of Object.entries(value.models)) {
      if (!isRecord(entry)) continue;
      const pack: PackDownload = {
        status: str(entry.status) ?? '',
        downloadedBytes: num(entry.downloadedBytes) ?? 0,
        totalBytes: num(entry.totalBytes) ?? 0,
        zipBytes: num(entry.zipBytes) ?? 0,
      };
      if (entry.unreachable === true) pack.unreachable = true;
      models[kind] = pack;
    }
  return {
    phase: { status: str(value.phase.status) ?? 'idle', reason: str(value.phase.reason) },
    downloadedBytes: num(value.downloadedBytes) ?? 0,
    totalBytes: num(value.totalBytes) ?? 0,
    models,
  };
}

export function deriveDownloadView(state: DownloadState | null, needs: PackNeeds = ALL_NEEDED): DownloadView {
  const phase = state?.phase.status ?? 'idle';
  const total = state?.totalBytes ?? 0;
  const downloaded = state?.downloadedBytes ?? 0;
  const entries = Object.entries(state?.models ?? {});
  const active = entries.filter(([, m]) => ACTIVE.has(m.status)).map(([kind]) => kind);
  const llm = active.some((k) => LLM_KINDS.has(k));
  const other = active.some((k) => !LLM_KINDS.has(k));
  const activeBatch: ActiveBatch = llm && other ? 'mixed' : llm ? 'llm' : other ? 'transcription' : 'none';
  const failedKinds = entries.filter(([, m]) => m.status === 'failed').map(([kind]) => kind);
  const neededFailedKinds = failedKinds.filter((kind) => isNeeded(kind, needs));
  const isFailed = phase === 'failed' && neededFailedKinds.length > 0;
  return {
    phase,
    overallProgress: total > 0 ? downloaded / total : 0,
    isFailed,
    failReason: isFailed ? (state?.phase.reason ?? null) : null,
    neededFailedKinds,
    fetching: entries.some(([, m]) => FETCHING.has(m.status)),
    serverUnreachable: entries.some(([, m]) => m.status === 'downloading' && m.unreachable === true),
    activeBatch,
    coreModelsDownloading: phase === 'downloading' && (activeBatch === 'transcription' || activeBatch === 'mixed'),
    downloadingCount: entries.filter(([, m]) => m.status === 'downloading').length,
    extractingCount: entries.filter(([, m]) => m.status === 'extracting').length,
    downloadedBytes: downloaded,
    totalBytes: total,
    failedKinds,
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

// The view is memoised on the state object and the needs, so selectors see a stable value.
let memo: { state: DownloadState | null; needs: PackNeeds; view: DownloadView } = {
  state: null,
  needs: ALL_NEEDED,
  view: deriveDownloadView(null),
};
export function currentDownloadView(state: DownloadState | null, needs: PackNeeds = ALL_NEEDED): DownloadView {
  if (memo.state !== state || memo.needs.localModel !== needs.localModel || memo.needs.voicePack !== needs.voicePack)
    memo = { state, needs, view: deriveDownloadView(state, needs) };
  return memo.view;
}

export function useDownloadState(): DownloadView {
  const localModel = useSettingsStore((s) => packNeeds(s.settings).localModel);
  const voicePack = useSettingsStore((s) => packNeeds(s.settings).voicePack);
  const state = useDownloadStore((s) => s.state);
  return currentDownloadView(state, { localModel, voicePack });
}
