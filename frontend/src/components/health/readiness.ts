// The one rule that decides whether a recording (or an import) may start now,
// and what to say when it may not.
//   const gate = useRecordGate(); <button disabled={!gate.canRecord} title={gateText(gate)} />

import { useEngineStore, type PendingTransition } from '../../stores/engineStore';
import { useDownloadState } from './downloads';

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
}

export const GETTING_READY = 'vorma is getting ready…';

export function recordReadiness(i: ReadinessInputs): RecordReadiness {
  if (i.pendingTransition === 'starting' || i.pendingTransition === 'stopping')
    return { canRecord: false, reason: null, isLoading: true };
  if (i.phase === 'downloading' && i.coreModelsDownloading)
    return { canRecord: false, reason: 'Downloading models…', isLoading: true };
  if (i.phase === 'awaitingOnboarding')
    return { canRecord: false, reason: 'Finish onboarding to start recording', isLoading: false };
  if (i.phase === 'failed')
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
  const { phase, coreModelsDownloading } = useDownloadState();
  return recordReadiness({ modelsReady, pendingTransition, phase, coreModelsDownloading });
}
