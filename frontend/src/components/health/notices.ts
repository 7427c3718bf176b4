// Health warnings of a running recording turned into toasts: which warnings
// are new since the last look, which repeat and are skipped, and each
// toast's severity and title.
//   const { notices, memory: next } = takeNotices(warnings, memory);

import { isRecord, num, str } from '../../stores/backend';

export type NoticeSeverity = 'info' | 'error';

export interface Notice {
  kind: string;
  severity: NoticeSeverity;
  title: string;
  message: string;
  /** The saved device selections that "Always use this" forgets; null when the warning names none. */
  selections: unknown[] | null;
}

export interface NoticeMemory {
  handled: number;
  lastDeduped: string | null;
}

export const FRESH_MEMORY: NoticeMemory = { handled: 0, lastDeduped: null };

const TITLES: Record<string, [NoticeSeverity, string]> = {
  deviceRecovered: ['info', 'Audio device changed'],
  asrDegraded: ['error', 'Transcription degraded'],
  noSegments: ['info', 'No transcription output'],
  modelsReloaded: ['info', 'Models reloaded'],
  micUnavailable: ['info', 'No microphone detected'],
  audioSourceFallback: ['info', 'Using the system default'],
  audioArtifactsUnavailable: ['error', 'Audio recording unavailable'],
  micLost: ['error', 'Microphone lost'],
};

const DEDUPED = new Set(['asrDegraded', 'noSegments']);

/** The notice for one warning, or null for kinds that raise no toast. */
export function noticeFor(warning: unknown): Notice | null {
  if (!isRecord(warning)) return null;
  const kind = str(warning.kind) ?? '';
  const row = TITLES[kind];
  if (!row) return null;
  let [severity] = row;
  if (kind === 'deviceRecovered' && (num(warning.consecutiveFailures) ?? 0) > 0) severity = 'error';
  const selections =
    Array.isArray(warning.selections) && warning.selections.length > 0 ? warning.selections : null;
  return { kind, severity, title: row[1], message: str(warning.message) ?? '', selections };
}

/** The warnings added since `memory`, as notices, and the memory to keep. */
export function takeNotices(
  warnings: readonly unknown[],
  memory: NoticeMemory,
): { notices: Notice[]; memory: NoticeMemory } {
  if (warnings.length === 0) return { notices: [], memory: FRESH_MEMORY };
  // A shorter list than already handled was cleared and refilled: all of it is new.
  const from = memory.handled <= warnings.length ? memory.handled : 0;
  let lastDeduped = memory.lastDeduped;
  const notices: Notice[] = [];
  for (const warning of warnings.slice(from)) {
    const kind = isRecord(warning) ? str(warning.kind) : null;
    if (kind !== null && DEDUPED.has(kind)) {
      if (kind === lastDeduped) continue;
      lastDeduped = kind;
    }
    const notice = noticeFor(warning);
    if (notice) notices.push(notice);
  }
  return { notices, memory: { handled: warnings.length, lastDeduped } };
}
