// A folder's Claude Code MCP servers: a row that opens to list them, each
// with its note and a toggle that stores the user's decision for the
// server's current definition.
import { useRef } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { Switch } from '../../../components/shared';
import { SettingsRow } from '../../../components/settings';
import { errorText } from '../../../bridge/pending';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import type { AgentBackend, AgentWorkspace } from './agents';
import { readListing, serverNote, serverToggle, serversCountText, type McpServerListing } from './mcpServers';
import { mcpServersLine } from './reach';

/** The servers as the row knows them: not asked yet, being asked, failed or listed. */
export type ServersState = { kind: 'idle' } | { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'listed'; listing: McpServerListing };

export const listingOf = (s: ServersState): McpServerListing | null => (s.kind === 'listed' ? s.listing : null);

export interface McpServersRowProps {
  backend: AgentBackend;
  workspace: AgentWorkspace;
  open: boolean;
  setOpen(open: boolean): void;
  servers: ServersState;
  setServers(servers: ServersState): void;
}

const PLACEHOLDER_WIDTHS = ['40%', '28%', '34%'];

export function McpServersRow({ backend, workspace, open, setOpen, servers, setServers }: McpServersRowProps) {
  const { bridge } = usePage();
  // Each opening asks again; only the latest answer is shown.
  const asked = useRef(0);
  if (backend === 'codex') return <SettingsRow label="MCP servers" hint={mcpServersLine('codex')} />;

  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (!next || !bridge) return;
    const ask = ++asked.current;
    setServers({ kind: 'loading' });
    bridge.agent.mcpServers(workspace.id).then(
      (value) => ask === asked.current && setServers({ kind: 'listed', listing: readListing(value) }),
      (error: unknown) =>
        ask === asked.current && setServers({ kind: 'failed', message: errorText(error) || "Couldn't read your MCP servers." }),
    );
  };
  const listing = listingOf(servers);
  const decide = (name: string, enabled: boolean) => {
    const current = listing?.decisions[name];
    // Without the server's current definition there is nothing to decide for.
    if (!bridge || !current) return;
    bridge.settings
      .decideWorkspaceMcpServer(workspace.id, name, { enabled, definition: current.definition })
      .catch(toastFailure("Couldn't change the server"));
  };

  return (
    <div className="border-t border-line" data-testid="mcp-servers">
      <button type="button" aria-expanded={open} className="flex w-full items-center gap-2 px-4 py-3 text-left" onClick={toggle}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <span className="min-w-0 flex-1">
          <span className="block text-sm text-ink">MCP servers</span>
          <span className="block text-xs text-ink-3">{mcpServersLine('claudeCode')}</span>
        </span>
        <span className="text-xs text-ink-3 tabular-nums">{serversCountText(workspace.mcpDecisions, listing)}</span>
      </button>
      {open && servers.kind === 'loading' && (
        <div className="flex flex-col gap-2 px-9 pb-3" aria-busy="true">
          <span className="text-xs text-ink-3">Checking MCP servers…</span>
          {PLACEHOLDER_WIDTHS.map((w) => (
            <span key={w} className="h-3 rounded bg-sunken" style={{ width: w }} />
          ))}
        </div>
      )}
      {open && servers.kind === 'failed' && <p className="px-9 pb-3 text-xs text-rec-ink">{servers.message}</p>}
      {open && listing && listing.servers.length === 0 && (
        <p className="px-9 pb-3 text-xs text-ink-3">No MCP servers are set up in Claude Code.</p>
      )}
      {open &&
        listing?.servers.map((server) => {
          const stored = workspace.mcpDecisions[server.name];
          const current = listing.decisions[server.name];
          const state = serverToggle(server, stored, current);
          return (
            <SettingsRow
              key={server.name}
              nested
              label={<span title={server.command ?? undefined}>{server.name}</span>}
              hint={serverNote(server, stored, current)}
              control={
                <Switch
                  checked={state.on}
                  disabled={state.disabled}
                  onChange={(on) => decide(server.name, on)}
                  aria-label={server.name}
                />
              }
            />
          );
        })}
    </div>
  );
}
