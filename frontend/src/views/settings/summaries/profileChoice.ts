// The rules of a profile choice row and of the choices made on the user's
// behalf when a feature that needs a profile is turned on.
//
//   profileSuffix({ name: 'Built-in', provider: 'local' })   // "Qwen3.5-4B"
import { providerLabel } from '../../../components/llm/providers';
import type { LlmProfile } from '../llms/profiles';

type Named = Pick<LlmProfile, 'name' | 'provider'>;

/**
 * The grey text after a profile's label: nothing when the profile is unnamed
 * or named as its provider; the parenthesised part when the provider's label
 * is the name followed by " (…)"; otherwise the provider's label.
 */
export function profileSuffix(p: Named): string | null {
  const label = providerLabel(p.provider);
  if (!p.name || p.name === label) return null;
  const prefix = `${p.name} (`;
  if (label.startsWith(prefix) && label.endsWith(')')) return label.slice(prefix.length, -1);
  return label;
}

export type DisabledForChoosing = (provider: string, isCurrentChoice: boolean) => boolean;

const usable = (profiles: readonly LlmProfile[], disabled: DisabledForChoosing) => profiles.filter((p) => !disabled(p.provider, false));

/**
 * Turning automatic summaries on: when the summary profile names no existing
 * profile, one is chosen too (the usable "local" profile, else the first
 * usable one); with none usable only the switch is written.
 */
export function autoSummaryOnWrite(
  summaryProfileId: string | null,
  profiles: readonly LlmProfile[],
  disabled: DisabledForChoosing,
): Record<string, unknown> {
  if (profiles.some((p) => p.id === summaryProfileId)) return { autoSummarize: true };
  const candidates = usable(profiles, disabled);
  const pick = candidates.find((p) => p.id === 'local') ?? candidates[0];
  return pick ? { autoSummarize: true, llm: { summaryProfileId: pick.id } } : { autoSummarize: true };
}

/**
 * Turning dictation clean-up on: while no clean-up profile is set, the first
 * usable of the summary profile and then every profile is chosen too.
 */
export function cleanupOnWrite(
  cleanupProfileId: string | null,
  summaryProfileId: string | null,
  profiles: readonly LlmProfile[],
  disabled: DisabledForChoosing,
): Record<string, unknown> {
  if (cleanupProfileId !== null) return { dictationCleanupEnabled: true };
  const summary = profiles.filter((p) => p.id === summaryProfileId);
  const pick = usable([...summary, ...profiles], disabled)[0];
  return pick ? { dictationCleanupEnabled: true, dictationCleanupProfileId: pick.id } : { dictationCleanupEnabled: true };
}
