// The assistant's part of the settings document (`agents`), read into typed
// records; anything missing or malformed reads as its empty value.
//   const { identity, workspaces, activeId } = readAgents(settings);
import { isRecord, str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

export type AgentBackend = 'claudeCode' | 'codex';

export interface AgentIdentity {
  name: string;
  aliases: string[];
  backend: AgentBackend;
  /** Empty or null: the backend's default model. */
  model: string | null;
  mode: 'onAddress' | 'silent';
  heardFrom: 'onlyMe' | 'anyoneOnTheCall';
  voice: string | null;
  readsLibrary: boolean;
}

export interface McpDecision {
  enabled: boolean;
  definition: string;
}

export interface AgentWorkspace {
  id: string;
  displayName: string;
  dir: string;
  tools: string[];
  commands: string;
  webSearch: boolean;
  mcpDecisions: Record<string, McpDecision>;
  alwaysAllow: string[];
  alwaysAllowTools: Record<string, { tools: string[] }>;
}

export interface AgentSettings {
  identity: AgentIdentity | null;
  workspaces: AgentWorkspace[];
  activeId: string | null;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

export function readDecisions(v: unknown): Record<string, McpDecision> {
  const out: Record<string, McpDecision> = {};
  if (!isRecord(v)) return out;
  for (const [name, d] of Object.entries(v))
    if (isRecord(d)) out[name] = { enabled: d.enabled === true, definition: str(d.definition) ?? '' };
  return out;
}

function readIdentity(v: unknown): AgentIdentity | null {
  if (!isRecord(v)) return null;
  return {
    name: str(v.name) ?? '',
    aliases: strings(v.aliases),
    backend: v.backend === 'codex' ? 'codex' : 'claudeCode',
    model: str(v.model),
    mode: v.mode === 'onAddress' ? 'onAddress' : 'silent',
    heardFrom: v.heardFrom === 'anyoneOnTheCall' ? 'anyoneOnTheCall' : 'onlyMe',
    voice: str(v.voice),
    readsLibrary: v.readsLibrary === true,
  };
}

function readWorkspace(v: unknown): AgentWorkspace | null {
  if (!isRecord(v) || typeof v.id !== 'string') return null;
  const allowedTools: AgentWorkspace['alwaysAllowTools'] = {};
  if (isRecord(v.alwaysAllowTools))
    for (const [server, s] of Object.entries(v.alwaysAllowTools)) if (isRecord(s)) allowedTools[server] = { tools: strings(s.tools) };
  const dir = str(v.dir) ?? '';
  return {
    id: v.id,
    displayName: str(v.displayName) ?? dir,
    dir,
    tools: strings(v.tools),
    commands: str(v.commands) ?? '',
    webSearch: v.webSearch === true,
    mcpDecisions: readDecisions(v.mcpDecisions),
    alwaysAllow: strings(v.alwaysAllow),
    alwaysAllowTools: allowedTools,
  };
}

export function readAgents(settings: Settings | null | undefined): AgentSettings {
  const agents = isRecord(settings?.agents) ? settings.agents : {};
  const workspaces = Array.isArray(agents.workspaces) ? agents.workspaces.map(readWorkspace) : [];
  return {
    identity: readIdentity(agents.identity),
    workspaces: workspaces.filter((w): w is AgentWorkspace => w !== null),
    activeId: str(agents.activeId),
  };
}

/**
 * The identity once it has a name. Turning the assistant on makes an unnamed
 * identity, which the tab treats as none yet: it asks for the name first.
 */
export function namedIdentity(agents: AgentSettings): AgentIdentity | null {
  return agents.identity && agents.identity.name.trim() !== '' ? agents.identity : null;
}

/** The display name of a backend, as the assistant's texts name it. */
export const BACKEND_NAMES: Readonly<Record<AgentBackend, string>> = { claudeCode: 'Claude Code', codex: 'Codex' };
