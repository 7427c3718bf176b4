// The one rule that decides whether a recording (or an import) may start now,
// and what to say when it may not.
//   const gate = useRecordGate(); <button disabled={!gate.canRecord} title={gateText(gate)} />

import { useEngineStore, type PendingTransition } from '../../stores/engineStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { OPTIONAL_KINDS, SERVER_UNREACHABLE, useDownloadState } from './downloads';

export interface RecordReadiness {
  canRecord: boolean;
  reason: string | null;
  isLoading: boolean;
}

export interface ReadinessInputs {
  modelsReady: boolean;
  pendingTransition: PendingTransition | null;
  phase: string;
  coreModelsDownloading: boolean;
  /** A download waits to try again a server it could not reach. */
  serverUnreachable?: boolean;
  /** The packs whose last download failed. */
  failedKinds: readonly string[];
  /** The transcription tier (`asrModelVersion`), null while the settings are not known. */
  tier: string | null;
}

export const GETTING_READY = 'vorma is getting ready…';

// The speech packs a recording loads: three in every tier, plus the tier's
// recogniser and live preview ("fast" recognises with the CTC pack itself).
const EVERY_TIER = ['vad', 'diarizer', 'ctcVocab'];
const TIER_PACKS: Record<string, readonly string[]> = {
  v2: ['asr', 'preview'],
  v3: ['asrMultilingual', 'previewMultilingual'],
  fast: ['eou'],
};

/**
 * Whether a failed download leaves recording without a pack it needs (the
 * back end marks every pack a failed batch did not finish). Without a known
 * tier every speech pack counts as needed.
 */
export function failureBlocksRecording(failedKinds: readonly string[], tier: string | null): boolean {
  const tierPacks = tier === null ? undefined : TIER_PACKS[tier];
  const needed = (kind: string) =>
    tierPacks ? EVERY_TIER.includes(kind) || tierPacks.includes(kind) : !OPTIONAL_KINDS.has(kind);
  return failedKinds.some(needed);
}

export function recordReadiness(i: ReadinessInputs): RecordReadiness {
  if (i.pendingTransition === 'starting' || i.pendingTransition === 'stopping')
    return { canRecord: false, reason: null, isLoading: true };
  if (i.phase === 'downloading' && i.coreModelsDownloading)
    return { canRecord: false, reason: i.serverUnreachable ? SERVER_UNREACHABLE : 'Downloading models…', isLoading: true };
  if (i.phase === 'awaitingOnboarding')
    return { canRecord: false, reason: 'Finish onboarding to start recording', isLoading: false };
  if (i.phase === 'failed' && failureBlocksRecording(i.failedKinds, i.tier))
    return { canRecord: false, reason: 'Model download failed. Check settings', isLoading: false };
  if (!i.modelsReady) return { canRecord: false, reason: 'Loading models…', isLoading: true };
  return { canRecord: true, reason: null, isLoading: false };
}

/** The text for a control that the gate disables; null while recording is possible. */
export function gateText(gate: RecordReadiness): string | null {
  if (gate.canRecord) return null;
  return gate.reason ?? GETTING_READY;
}

export function useRecordGate(): RecordReadiness {
  const modelsReady = useEngineStore((s) => s.modelsReady);
  const pendingTransition = useEngineStore((s) => s.pendingTransition);
  const tier = useSettingsStore((s) => s.settings?.asrModelVersion);
  const { phase, coreModelsDownloading, serverUnreachable, failedKinds } = useDownloadState();
  return recordReadiness({
    modelsReady,
    pendingTransition,
    phase,
    coreModelsDownloading,
    serverUnreachable,
    failedKinds,
    tier: typeof tier === 'string' ? tier : null,
  });
}
