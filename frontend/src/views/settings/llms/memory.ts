// The "Memory usage" rules: whether anything uses the built-in model, and the
// idle threshold's choices and labels.
//
//   idleThresholdLabel(5400)   // "90 minutes"
import { cleanupUsesProfile } from '../../../components/llm/cleanupProfile';
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import type { LlmProfile } from './profiles';

export const IDLE_THRESHOLDS = [60, 120, 300, 900, 1800, 3600] as const;

/** Whole hours for a multiple of 3600, else rounded minutes. */
export function idleThresholdLabel(secs: number): string {
  if (secs > 0 && secs % 3600 === 0) {
    const h = secs / 3600;
    return `${h} hour${h > 1 ? 's' : ''}`;
  }
  const m = Math.round(secs / 60);
  return `${m} ${m === 1 ? 'minute' : 'minutes'}`;
}

/** The offered thresholds, with a stored value that is not one of them sorted in. */
export function idleThresholdOptions(stored: number | null): number[] {
  const options: number[] = [...IDLE_THRESHOLDS];
  if (stored !== null && !options.includes(stored)) options.push(stored);
  return options.sort((a, b) => a - b);
}

const isLocal = (profiles: readonly LlmProfile[], id: unknown) =>
  typeof id === 'string' && profiles.some((p) => p.id === id && p.provider === 'local');

/**
 * The built-in model is in use when automatic summaries run on a local
 * profile, when dictation clean-up does, or when any per-app override ends up
 * cleaning up with one (its own choices first, the global ones otherwise).
 */
export function builtInModelInUse(settings: Settings, profiles: readonly LlmProfile[]): boolean {
  const llm = isRecord(settings.llm) ? settings.llm : {};
  if (settings.autoSummarize === true && isLocal(profiles, llm.summaryProfileId)) return true;
  return cleanupUsesProfile(settings, (id) => isLocal(profiles, id));
}
