// The Claude Code MCP servers of one assistant folder: the listing of
// `agent_mcp_servers`, each server's note and toggle, and how many are on.
//   serverToggle(server, stored[name], listing.decisions[name]).on
import { isRecord, str } from '../../../stores/backend';
import { readDecisions, type McpDecision } from './agents';

/** One server of `agent_mcp_servers`. */
export interface McpServerRow {
  name: string;
  command: string | null;
  decidable: boolean;
  hold: string | null;
  changed: boolean;
  status: string;
}

const HOLD_NOTES: Readonly<Record<string, string>> = {
  unreadable: "Couldn't read Claude Code's config",
  pluginSettings: "Needs plugin settings vorma can't read yet",
  unsupportedPlugin: 'From a Claude Code plugin, not supported yet',
  notFound: 'Not found',
  pending: 'Needs approval in Claude Code',
  unapproved: 'Needs approval in Claude Code',
  needsAuth: 'Needs sign-in',
  disabled: 'Switched off in Claude Code',
  rejected: 'Switched off in Claude Code',
};

/** The decision in force: the stored one while it is for the current definition, else the current one. */
export function effectiveDecision(stored: McpDecision | undefined, current: McpDecision | undefined): McpDecision | undefined {
  if (stored && current && stored.definition === current.definition) return stored;
  return current ?? stored;
}

/** Why a server cannot be changed or is off, or null. */
export function serverNote(server: McpServerRow, stored: McpDecision | undefined, current: McpDecision | undefined): string | null {
  if (server.hold) return HOLD_NOTES[server.hold] ?? null;
  const redefined = server.changed || (stored !== undefined && current !== undefined && stored.definition !== current.definition);
  if (redefined) return 'Changed since you allowed it';
  return server.status === 'failed' ? "Can't connect" : null;
}

/** The toggle: on for a decidable server whose decision in force is enabled; fixed when not decidable. */
export function serverToggle(server: McpServerRow, stored: McpDecision | undefined, current: McpDecision | undefined) {
  return { on: server.decidable && effectiveDecision(stored, current)?.enabled === true, disabled: !server.decidable };
}

/** How many servers the folder has on: of the listed ones once listed, else of the stored decisions. */
export function serversOnCount(
  stored: Record<string, McpDecision>,
  listing: McpServerListing | null,
): number {
  if (!listing) return Object.values(stored).filter((d) => d.enabled).length;
  return listing.servers.filter((s) => serverToggle(s, stored[s.name], listing.decisions[s.name]).on).length;
}

/** The count at the right of the servers row. */
export function serversCountText(
  stored: Record<string, McpDecision>,
  listing: McpServerListing | null,
): string {
  const on = serversOnCount(stored, listing);
  return listing ? `${on} of ${listing.servers.length} on` : `${on} on`;
}

export interface McpServerListing {
  servers: McpServerRow[];
  decisions: Record<string, McpDecision>;
}

/** The listing read from the answer, servers sorted by name. */
export function readListing(value: unknown): McpServerListing {
  const v = isRecord(value) ? value : {};
  const servers = (Array.isArray(v.servers) ? v.servers : [])
    .filter(isRecord)
    .map((s) => ({
      name: str(s.name) ?? '',
      command: str(s.command),
      decidable: s.decidable === true,
      hold: str(s.hold),
      changed: s.changed === true,
      status: str(s.status) ?? '',
    }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { servers, decisions: readDecisions(v.decisions) };
}
