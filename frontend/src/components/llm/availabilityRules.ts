// The language-model availability rules as pure functions of plain facts:
// the device's capabilities, the local model's packs, the Ollama check and
// the command-line tools' statuses. `useProviderAvailability` gathers the
// facts; everything that decides lives here.
//
//   statusTextOf('ollama', facts)  // "Not detected. Make sure Ollama is running"
import { cliToolOf, type CliStatus, type CliTool } from './cliStatus';

/** The two local model packs combined into one status. */
export type PackStatus = 'complete' | 'downloading' | 'extracting' | 'pending' | 'failed' | 'skipped';

export interface DeviceFacts {
  /** The capabilities are still being asked for. */
  loading: boolean;
  localAvailable: boolean;
  reason: string | null;
  note: string | null;
  speed: string | null;
}

export interface AvailabilityFacts {
  device: DeviceFacts;
  /** Whether the download state has arrived. */
  downloadKnown: boolean;
  /** The local packs' combined status; null when neither is listed. */
  localPacks: PackStatus | null;
  /** The Ollama check's answer; null until it answered. */
  ollamaRunning: boolean | null;
  cli: Partial<Record<CliTool, CliStatus>>;
}

export const LOCAL_MODEL_PACKS = ['llmModel', 'llmServer'] as const;

/** Combines two packs: any failure, then any download, extraction or wait; complete when both are. */
export function combinePacks(a: string | undefined, b: string | undefined): PackStatus | null {
  if (a === undefined && b === undefined) return null;
  const either = (s: string) => a === s || b === s;
  if (either('failed')) return 'failed';
  if (either('downloading')) return 'downloading';
  if (either('extracting')) return 'extracting';
  if (either('pending')) return 'pending';
  if (a === 'complete' && b === 'complete') return 'complete';
  return 'skipped';
}

/** The device facts from `device_capabilities_get`; a failed question is known and offers no built-in model. */
export function readDeviceFacts(capabilities: unknown, loading: boolean): DeviceFacts {
  const record = (v: unknown): Record<string, unknown> | null =>
    typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  const caps = record(capabilities);
  const local = record(caps?.localLlm);
  return {
    loading,
    localAvailable: local?.available === true,
    reason: text(local?.reason),
    note: text(local?.note),
    speed: text(caps?.localLlmSpeed),
  };
}

const joined = (...parts: (string | null)[]) => parts.filter((p): p is string => !!p).join(' ');

function cliNeedsAttention(status: CliStatus): boolean {
  return !status.available || (status.signIn.state !== 'ready' && status.signIn.state !== 'unknown');
}

function localStatusText(f: AvailabilityFacts): string {
  const { device } = f;
  if (device.loading) return 'Checking this device…';
  if (!device.localAvailable) return device.reason ?? 'Not available on this device';
  if (!f.downloadKnown) return 'Checking the local model…';
  switch (f.localPacks) {
    case 'complete':
      return joined(device.note, device.speed);
    case 'downloading':
      return 'Downloading the local model…';
    case 'extracting':
      return 'Preparing the local model…';
    case 'failed':
      return 'The local model download failed.';
    case 'pending':
    case 'skipped':
    case null:
      return joined('Download the local model before selecting it.', device.speed);
  }
}

/** The provider's status line, or null when there is nothing to say. */
export function statusTextOf(provider: string, f: AvailabilityFacts): string | null {
  if (provider === 'local') return localStatusText(f) || null;
  if (provider === 'ollama') return f.ollamaRunning === false ? 'Not detected. Make sure Ollama is running' : null;
  const tool = cliToolOf(provider);
  const status = tool ? f.cli[tool] : undefined;
  if (status && cliNeedsAttention(status)) return status.signIn.label ?? 'Not detected';
  return null;
}

function localReady(f: AvailabilityFacts): boolean {
  return !f.device.loading && f.device.localAvailable && f.localPacks === 'complete';
}

/** Whether a profile of the provider may not be picked now; the current choice stays pickable (the built-in model aside). */
export function disabledForChoosingOf(provider: string, isCurrentChoice: boolean, f: AvailabilityFacts): boolean {
  if (provider === 'local') return !localReady(f);
  if (isCurrentChoice) return false;
  if (provider === 'ollama') return f.ollamaRunning === false;
  const tool = cliToolOf(provider);
  return tool !== null && f.cli[tool]?.available === false;
}

export function disabledForAddingOf(provider: string, f: AvailabilityFacts): boolean {
  return provider === 'local' && (f.device.loading || !f.device.localAvailable);
}

/** The repair a provider offers now, as data the hook turns into a button. */
export type ActionPlan =
  | { kind: 'openCliFix'; tool: CliTool; state: string; label: string }
  | { kind: 'recheckCli'; tool: CliTool; label: string }
  | { kind: 'downloadLocal'; label: 'Download' | 'Retry' };

export function actionPlanOf(provider: string, f: AvailabilityFacts): ActionPlan | null {
  if (provider === 'local') {
    if (f.device.loading || !f.device.localAvailable || !f.downloadKnown) return null;
    if (f.localPacks === 'complete' || f.localPacks === 'downloading' || f.localPacks === 'extracting') return null;
    return { kind: 'downloadLocal', label: f.localPacks === 'failed' ? 'Retry' : 'Download' };
  }
  const tool = cliToolOf(provider);
  const status = tool ? f.cli[tool] : undefined;
  if (!tool || !status?.signIn.action) return null;
  if (status.signIn.state === 'timedOut') return { kind: 'recheckCli', tool, label: status.signIn.action };
  return { kind: 'openCliFix', tool, state: status.signIn.state, label: status.signIn.action };
}
