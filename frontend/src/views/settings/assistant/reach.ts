// What an assistant folder lets the agent do, in words: the command level,
// the folder's summary line, the "Commands" hint, the reach line and the
// MCP servers line. The assistant window uses the same wording.
//   folderSummary('claudeCode', 'ask', 2) === 'Asks before commands · 2 MCP servers on'
import type { AgentBackend, AgentWorkspace } from './agents';

export type CommandLevel = 'off' | 'ask' | 'justRun';

export const COMMAND_LEVELS: readonly { value: CommandLevel; label: string }[] = [
  { value: 'off', label: 'Off' },
  { value: 'ask', label: 'Ask me first' },
  { value: 'justRun', label: 'Just run it' },
];

/** Off without the "bash" tool; otherwise it just runs when told so, else it asks. */
export function commandLevel(workspace: Pick<AgentWorkspace, 'tools' | 'commands'>): CommandLevel {
  if (!workspace.tools.includes('bash')) return 'off';
  return workspace.commands === 'justRun' ? 'justRun' : 'ask';
}

const SUMMARY: Readonly<Record<AgentBackend, Record<CommandLevel, string>>> = {
  claudeCode: { off: "Can't run commands", ask: 'Asks before commands', justRun: 'Runs commands without asking' },
  codex: { off: 'No network', ask: 'Network on typed questions', justRun: 'Network on spoken questions too' },
};

const serversOnText = (n: number) => ` · ${n} MCP server${n === 1 ? '' : 's'} on`;

/** The line under a folder's name in the list. */
export function folderSummary(backend: AgentBackend, level: CommandLevel, serversOn: number): string {
  const base = SUMMARY[backend][level];
  return backend === 'claudeCode' && serversOn > 0 ? base + serversOnText(serversOn) : base;
}

const COMMANDS_HINT: Readonly<Record<AgentBackend, Record<CommandLevel, string>>> = {
  claudeCode: {
    off: "It reads and edits files in this folder, and can't run commands.",
    ask: 'Every command and MCP server call waits for you to allow it.',
    justRun:
      'Commands and MCP server calls run without asking, and it can reach anything your account can, including outside this folder.',
  },
  codex: {
    off: "Codex runs commands in this folder's sandbox, without the network.",
    ask: "Codex can't ask, so only typed questions can reach the network.",
    justRun: 'Typed and spoken questions can reach the network.',
  },
};

export function commandsHint(backend: AgentBackend, level: CommandLevel, serversOn: number): string {
  const hint = COMMANDS_HINT[backend][level];
  return backend === 'claudeCode' && level === 'off' && serversOn > 0 ? `${hint} MCP server calls wait for you to allow them.` : hint;
}

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** The "Folder" row's line: where the agent reads, edits and reaches. */
export function folderReach(backend: AgentBackend, commandsAllowed: boolean, webSearch: boolean): string {
  if (backend === 'codex') {
    const parts = ['Reads files anywhere, and edits files and runs commands in this folder.'];
    if (commandsAllowed) parts.push('Its commands can reach the network.');
    if (webSearch) parts.push(`${capitalised('searches the web')}.`);
    return parts.join(' ');
  }
  const base = `${capitalised('reads, searches, edits and creates')} files in this folder`;
  const more = [commandsAllowed && 'runs commands', webSearch && 'searches the web'].filter((v): v is string => typeof v === 'string');
  if (more.length === 0) return `${base}.`;
  if (more.length === 1) return `${base}, and ${more[0]}.`;
  return `${base}, ${more[0]} and ${more[1]}.`;
}

export function mcpServersLine(backend: AgentBackend): string {
  return backend === 'codex' ? 'Not available with Codex.' : 'From your Claude Code setup.';
}
