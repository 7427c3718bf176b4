// The language-model profiles as the settings view edits them: reading them
// from the settings document, naming new ones, the add sheet's choices and
// the collapsed row's grey label.
//
//   newProfile('openAi', [{ name: 'OpenAI', … }], id).name   // "OpenAI 2"
import { ADDABLE_PROVIDERS, PROVIDER_GROUPS, providerLabel, type ProviderGroup, type ProviderInfo } from '../../../components/llm/providers';
import { errorText } from '../../../bridge/pending';
import { isRecord, str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { uniqueName } from '../uniqueName';

export interface LlmProfile {
  id: string;
  name: string;
  provider: string;
  model: string | null;
  baseUrl: string | null;
}

export function readProfiles(settings: Settings | null): LlmProfile[] {
  const llm = isRecord(settings?.llm) ? settings.llm : {};
  const list = Array.isArray(llm.profiles) ? llm.profiles.filter(isRecord) : [];
  return list.map((p) => ({
    id: str(p.id) ?? '',
    name: str(p.name) ?? '',
    provider: str(p.provider) ?? 'local',
    model: str(p.model),
    baseUrl: str(p.baseUrl),
  }));
}

/** A new profile's name before it is made unique. */
export const newProfileBaseName = (provider: string) => (provider === 'local' ? 'Built-in' : providerLabel(provider));

/** The profile a pick in the add sheet sends, with a fresh id. */
export function newProfile(provider: string, existing: readonly LlmProfile[], id: string): LlmProfile {
  const name = uniqueName(
    newProfileBaseName(provider),
    existing.map((p) => p.name),
  );
  return { id, name, provider, model: null, baseUrl: null };
}

/** A profile's name, or its provider's label when unnamed. */
export const profileTitle = (p: LlmProfile) => p.name || providerLabel(p.provider);

/** The grey provider label beside a collapsed profile: only for a named profile whose label does not start with its name. */
export function collapsedProviderLabel(p: LlmProfile): string | null {
  const label = providerLabel(p.provider);
  return p.name && !label.startsWith(p.name) ? label : null;
}

/** A label split at a trailing parenthesised part: "Built-in (Qwen3.5-4B)" → ["Built-in", "Qwen3.5-4B"]. */
export function splitLabel(label: string): [string, string | null] {
  const match = /^(.*?) \(([^()]*)\)$/.exec(label);
  return match ? [match[1]!, match[2]!] : [label, null];
}

export interface AddSheetGroup {
  group: ProviderGroup;
  providers: ProviderInfo[];
}

/** The add sheet's groups in order; the built-in model only while no profile uses it; empty groups left out. */
export function addSheetGroups(existing: readonly LlmProfile[]): AddSheetGroup[] {
  const hasLocal = existing.some((p) => p.provider === 'local');
  const offered = ADDABLE_PROVIDERS.filter((p) => !(hasLocal && p.provider === 'local'));
  return PROVIDER_GROUPS.map((group) => ({ group, providers: offered.filter((p) => p.group === group) })).filter(
    (g) => g.providers.length > 0,
  );
}

/** An update that failed because the profile is gone (removed meanwhile) needs no toast. */
export const isMissingProfileError = (error: unknown) => errorText(error).includes('no LLM profile');
