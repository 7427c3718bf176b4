// Which model and prompt write a meeting's summary: the meeting's own choice,
// else the application's default, and whether that model can run now.
import { combinePacks } from '../../../components/llm/availabilityRules';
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
  /** The last download of the local model's packs failed. */
  localDownloadFailed: boolean;
  /** The local model's packs are being fetched now; null otherwise. */
  localFetch: LocalFetch | null;
}

/** A running fetch of the local model: unpacking, or downloading with its share done (null while its size is unknown). */
export type LocalFetch = { extracting: true } | { extracting: false; fraction: number | null };

/** "Downloading the local model (42%)", or how far a running fetch of it is otherwise. */
export function localFetchText(fetch: LocalFetch): string {
  if (fetch.extracting) return 'Preparing the local model…';
  const percent = fetch.fraction === null ? 0 : Math.floor(fetch.fraction * 100);
  return percent > 0 ? `Downloading the local model (${percent}%)` : 'Downloading the local model…';
}

/** What a summary on the local model answers after its download failed (the program's own sentence). */
export const LOCAL_DOWNLOAD_FAILED = "Couldn't download the local model. Check your connection and try again.";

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

/**
 * Why the profile cannot summarise now: the sentence a summary would fail
 * with after a failed download, or how far the running download is; null when
 * it can, or when there is nothing more to say than that no model is usable.
 */
export function unusableReason(profile: LlmProfile | null, facts: UsabilityFacts): string | null {
  if (profile?.provider !== 'local' || !facts.capabilitiesKnown || !facts.localSupported) return null;
  if (facts.localDownloadFailed) return LOCAL_DOWNLOAD_FAILED;
  return facts.localFetch ? localFetchText(facts.localFetch) : null;
}

interface PackEntry {
  status: string;
  downloadedBytes?: number;
  totalBytes?: number;
}

function localFetchOf(server: PackEntry | undefined, model: PackEntry | undefined, packs: string | null): LocalFetch | null {
  if (packs === 'extracting') return { extracting: true };
  if (packs !== 'downloading') return null;
  const total = (server?.totalBytes ?? 0) + (model?.totalBytes ?? 0);
  const done = (server?.downloadedBytes ?? 0) + (model?.downloadedBytes ?? 0);
  return { extracting: false, fraction: total > 0 ? done / total : null };
}

export function readUsabilityFacts(capabilities: unknown, models: Record<string, PackEntry> | undefined): UsabilityFacts {
  const local = isObject(capabilities) && isObject(capabilities.localLlm) ? capabilities.localLlm : null;
  const packs = combinePacks(models?.llmServer?.status, models?.llmModel?.status);
  return {
    capabilitiesKnown: isObject(capabilities),
    localSupported: local?.available === true,
    localDownloaded: packs === 'complete',
    localDownloadFailed: packs === 'failed',
    localFetch: localFetchOf(models?.llmServer, models?.llmModel, packs),
  };
}

/** The name the prompt chooser shows for a prompt identifier. */
export function promptName(llm: LlmSettings, id: Id | null): string {
  if (!id || id === BUILTIN_SUMMARY_PROMPT) return 'Default';
  return llm.prompts.find((p) => p.id === id)?.name || 'Untitled prompt';
}
