// One folder the assistant works in: its summary, and when open its name,
// reach, command level, web search, MCP servers, always-allowed programs
// and tools, and its removal.
import { useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { Button, SegmentedControl, Switch, TwoStepDeleteButton, cn } from '../../../components/shared';
import { ConfirmDialog, SavedTextField, SettingsRow, SettingsStackedRow } from '../../../components/settings';
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { readAgents, type AgentBackend, type AgentWorkspace } from './agents';
import { McpServersRow, listingOf, type ServersState } from './McpServersRow';
import { serversOnCount } from './mcpServers';
import { COMMAND_LEVELS, commandLevel, commandsHint, folderReach, folderSummary, type CommandLevel } from './reach';

export interface WorkspaceRowProps {
  workspace: AgentWorkspace;
  backend: AgentBackend;
  active: boolean;
  expanded: boolean;
  setExpanded(open: boolean): void;
}

const WEB_SEARCH_HINT: Readonly<Record<AgentBackend, string>> = {
  claudeCode: "Searches are run by Claude Code's provider and can include words from your meetings.",
  codex: 'Codex can search the web and open pages. Both are run by its provider and can include words from your meetings.',
};

export function WorkspaceRow({ workspace, backend, active, expanded, setExpanded }: WorkspaceRowProps) {
  const { bridge } = usePage();
  const [serversOpen, setServersOpen] = useState(false);
  const [servers, setServers] = useState<ServersState>({ kind: 'idle' });
  const [confirming, setConfirming] = useState(false);
  const level = commandLevel(workspace);
  const serversOn = serversOnCount(workspace.mcpDecisions, listingOf(servers));
  const id = workspace.id;
  const settings = bridge!.settings;

  const use = () => void settings.selectAgentWorkspace(id).catch(toastFailure("Couldn't use the folder"));
  const rename = (name: string) =>
    settings.setWorkspaceName(id, name).then((doc) => readAgents(doc as Settings).workspaces.find((w) => w.id === id)?.displayName ?? name);
  const setCommands = (choice: CommandLevel, confirmed: boolean) => {
    settings
      .setWorkspaceCommands(id, choice, confirmed)
      .then((answer) => {
        if (isRecord(answer) && answer.kind === 'needsConfirmation') setConfirming(true);
      })
      .catch(toastFailure("Couldn't change the commands setting"));
  };
  const tools = Object.entries(workspace.alwaysAllowTools).flatMap(([server, s]) => s.tools.map((tool) => ({ server, tool })));
  const showAllowed = level === 'ask' && (workspace.alwaysAllow.length > 0 || tools.length > 0);

  return (
    <div className="border-t border-line first:border-t-0" data-testid="assistant-folder" data-folder={workspace.displayName}>
      <div className="flex items-center gap-2 px-4 py-3">
        <button
          type="button"
          aria-expanded={expanded}
          aria-label={`${workspace.displayName} folder`}
          className="flex min-w-0 flex-1 items-center gap-2 text-left"
          onClick={() => setExpanded(!expanded)}
        >
          {expanded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
          <span className="min-w-0">
            <span className="block truncate text-sm text-ink" title={workspace.dir}>
              {workspace.displayName}
            </span>
            <span className="block text-xs text-ink-3">{folderSummary(backend, level, serversOn)}</span>
          </span>
        </button>
        <Button
          size="sm"
          kind={active ? 'subtle' : 'default'}
          disabled={active}
          aria-label={active ? undefined : `Use ${workspace.displayName}`}
          className={cn('rounded-full')}
          onClick={use}
        >
          {active ? 'In use' : 'Use'}
        </Button>
      </div>
      {expanded && (
        <div className="pl-5">
          <SettingsRow
            label="Name"
            hint="What this folder is called in lists, and what you say to switch to it."
            control={<SavedTextField value={workspace.displayName} send={rename} emptyResets aria-label="Folder name" testId="folder-name" />}
          />
          <SettingsStackedRow label="Folder">
            <div className="font-mono text-xs text-ink-2 selectable-text">{workspace.dir}</div>
            <div className="mt-1 text-xs text-ink-3">{folderReach(backend, level !== 'off', workspace.webSearch)}</div>
          </SettingsStackedRow>
          <SettingsStackedRow label="Commands" hint={commandsHint(backend, level, serversOn)}>
            <SegmentedControl value={level} options={COMMAND_LEVELS} onChange={(choice) => setCommands(choice, false)} />
          </SettingsStackedRow>
          <SettingsRow
            label="Search the web"
            hint={WEB_SEARCH_HINT[backend]}
            control={
              <Switch
                checked={workspace.webSearch}
                onChange={(on) => void settings.setWorkspaceWebSearch(id, on).catch(toastFailure("Couldn't change web search"))}
                aria-label="Search the web"
              />
            }
          />
          <McpServersRow
            backend={backend}
            workspace={workspace}
            open={serversOpen}
            setOpen={setServersOpen}
            servers={servers}
            setServers={setServers}
          />
          {showAllowed && (
            <SettingsStackedRow
              label="Runs without asking"
              hint="Programs and MCP server tools you chose Always allow for. Anything a program runs on its own runs too."
            >
              <ul className="flex flex-col gap-1.5">
                {workspace.alwaysAllow.map((program) => (
                  <li key={`p:${program}`} className="flex items-center justify-between gap-3">
                    <span className="font-mono text-xs">{program}</span>
                    <Button
                      size="sm"
                      kind="ghost"
                      aria-label={`Remove ${program}`}
                      onClick={() => void settings.forgetWorkspaceAllowedProgram(id, program).catch(toastFailure("Couldn't remove the program"))}
                    >
                      Remove
                    </Button>
                  </li>
                ))}
                {tools.map(({ server, tool }) => (
                  <li key={`t:${server}:${tool}`} className="flex items-center justify-between gap-3">
                    <span className="text-xs">
                      {tool} <span className="text-ink-3">({server})</span>
                    </span>
                    <Button
                      size="sm"
                      kind="ghost"
                      aria-label={`Remove ${tool} (${server})`}
                      onClick={() => void settings.forgetWorkspaceAllowedTool(id, server, tool).catch(toastFailure("Couldn't remove the tool"))}
                    >
                      Remove
                    </Button>
                  </li>
                ))}
              </ul>
            </SettingsStackedRow>
          )}
          <div className="flex justify-end border-t border-line px-4 py-3">
            <TwoStepDeleteButton
              label="Remove folder"
              onConfirm={() => void settings.deleteAgentWorkspace(id).catch(toastFailure("Couldn't remove the folder"))}
            />
          </div>
        </div>
      )}
      {confirming && (
        <ConfirmDialog
          title="Run commands without asking?"
          body={`In ${workspace.displayName}, the assistant will run any command your account can, anywhere on this computer, without showing you first. That includes anything said near your microphone.`}
          confirm="Run without asking"
          onConfirm={() => {
            setConfirming(false);
            setCommands('justRun', true);
          }}
          onCancel={() => setConfirming(false)}
        />
      )}
    </div>
  );
}
