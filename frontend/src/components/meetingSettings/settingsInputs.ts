// The application settings the meeting settings popover reads: the summary
// profiles and prompts, auto-summary, and the assistant's identity and folders.
import type { Settings } from '../../stores/settingsStore';
import { llmSettings, type LlmProfile, type NamedPrompt } from '../../views/meeting/summary/recipe';
import { providerLabel } from '../llm/providers';

export type { LlmProfile, NamedPrompt };

export interface Workspace {
  id: string;
  displayName: string;
  dir: string;
}

export interface MeetingSettingsContext {
  profiles: LlmProfile[];
  summaryPrompts: NamedPrompt[];
  /** The profile `llm.summaryProfileId` names, if it exists. */
  defaultProfile: LlmProfile | null;
  /** The summary prompt `llm.summaryPromptId` names, if it exists. */
  appPrompt: NamedPrompt | null;
  appAutoSummarize: boolean;
  assistantOn: boolean;
  identityName: string | null;
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  agentWindowEnabled: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : null);

export function readMeetingSettingsContext(settings: Settings | null): MeetingSettingsContext {
  const llm = llmSettings(settings);
  const summaryPrompts = llm.prompts.filter((p) => p.kind === 'summary');
  const agents = isObject(settings?.agents) ? settings.agents : {};
  const identity = isObject(agents.identity) ? agents.identity : null;
  const experimental = isObject(settings?.experimental) ? settings.experimental : {};
  const workspaces = (Array.isArray(agents.workspaces) ? agents.workspaces : []).filter(isObject).map((w) => ({
    id: text(w.id) ?? '',
    displayName: text(w.displayName) ?? '',
    dir: text(w.dir) ?? '',
  }));
  return {
    profiles: llm.profiles,
    summaryPrompts,
    defaultProfile: llm.profiles.find((p) => p.id === llm.summaryProfileId) ?? null,
    appPrompt: summaryPrompts.find((p) => p.id === llm.summaryPromptId) ?? null,
    appAutoSummarize: settings?.autoSummarize === true,
    assistantOn: experimental.assistant === true,
    identityName: identity ? (text(identity.name) ?? '') : null,
    workspaces,
    activeWorkspaceId: text(agents.activeId),
    agentWindowEnabled: settings?.agentWindowEnabled === true,
  };
}

/** A profile's name, or its provider's label when unnamed. */
export const profileName = (p: LlmProfile) => p.name || providerLabel(p.provider);
