// Which model and prompt write a meeting's summary: the meeting's own choice,
// else the application's default, and whether that model can run now.
import type { Settings } from '../../../stores/settingsStore';
import type { Id, MeetingRow } from '../types';

export interface Recipe {
  profileId: Id | null;
  promptId: Id | null;
}

export interface LlmProfile {
  id: Id;
  name: string;
  provider: string;
}

export interface NamedPrompt {
  id: Id;
  name: string;
  kind: string;
}

export const BUILTIN_SUMMARY_PROMPT = 'builtin-summary';

/** What decides whether the built-in local model can run (and which agents are reachable). */
export interface UsabilityFacts {
  /** `device_capabilities_get` has answered. */
  capabilitiesKnown: boolean;
  localSupported: boolean;
  localDownloaded: boolean;
}

interface LlmSettings {
  profiles: LlmProfile[];
  prompts: NamedPrompt[];
  summaryProfileId: Id | null;
  summaryPromptId: Id | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : null);

export function llmSettings(settings: Settings | null): LlmSettings {
  const llm = isObject(settings?.llm) ? settings.llm : {};
  const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);
  return {
    profiles: list(llm.profiles).map((p) => ({ id: text(p.id) ?? '', name: text(p.name) ?? '', provider: text(p.provider) ?? 'local' })),
    prompts: list(llm.prompts).map((p) => ({ id: text(p.id) ?? '', name: text(p.name) ?? '', kind: text(p.kind) ?? '' })),
    summaryProfileId: text(llm.summaryProfileId),
    summaryPromptId: text(llm.summaryPromptId),
  };
}

export const meetingRecipe = (meeting: MeetingRow | null): Recipe => ({
  profileId: meeting?.summaryProfileId ?? null,
  promptId: meeting?.summaryPromptId ?? null,
});

/** The recipe's profile when it exists, else the default profile, else none. */
export function resolveProfile(llm: LlmSettings, recipe: Recipe): LlmProfile | null {
  const byId = (id: Id | null) => (id ? (llm.profiles.find((p) => p.id === id) ?? null) : null);
  return byId(recipe.profileId) ?? byId(llm.summaryProfileId);
}

export function isUsableProfile(profile: LlmProfile | null, facts: UsabilityFacts): boolean {
  if (!profile) return false;
  if (profile.provider !== 'local') return true;
  return facts.capabilitiesKnown && facts.localSupported && facts.localDownloaded;
}

export function readUsabilityFacts(capabilities: unknown, models: Record<string, { status: string }> | undefined): UsabilityFacts {
  const local = isObject(capabilities) && isObject(capabilities.localLlm) ? capabilities.localLlm : null;
  return {
    capabilitiesKnown: isObject(capabilities),
    localSupported: local?.available === true,
    localDownloaded: models?.llmServer?.status === 'complete' && models?.llmModel?.status === 'complete',
  };
}

/** The name the prompt chooser shows for a prompt identifier. */
export function promptName(llm: LlmSettings, id: Id | null): string {
  if (!id || id === BUILTIN_SUMMARY_PROMPT) return 'Default';
  return llm.prompts.find((p) => p.id === id)?.name || 'Untitled prompt';
}
