// What the assistant's folder lets it reach, in two sentences under the
// folder button.
//   reachDescription(profile) === 'Commands you approve can reach files outside this folder. Every command waits for you to allow it.'
import { commandLevel } from '../settings/assistant/reach';
import type { AgentProfile } from './types';

const MCP_REACH = 'Tools this folder loads can reach outside it, and what they can do is up to them.';

export function reachDescription(profile: Pick<AgentProfile, 'backend' | 'tools' | 'spokenCommands' | 'mcpServersOn'>): string {
  const level = commandLevel({ tools: profile.tools, commands: profile.spokenCommands === 'justRun' ? 'justRun' : 'ask' });
  const servers = profile.mcpServersOn > 0;
  if (profile.backend === 'codex') {
    const first = 'Runs in this folder. It can write only here and to temporary files, and can still read elsewhere.';
    const second =
      level === 'off'
        ? 'Its commands can write only here and to temporary files, and cannot reach the network.'
        : level === 'justRun'
          ? 'Its commands can reach the network, including when you ask out loud.'
          : 'Its commands can reach the network on questions you type. Spoken requests keep them off it.';
    return `${first} ${second}`;
  }
  const first =
    level === 'justRun'
      ? 'Claude Code can read, change and run anything your account can, including outside this folder and on the network.'
      : level === 'ask'
        ? 'Commands you approve can reach files outside this folder.'
        : servers
          ? 'Claude Code itself can only open files in this folder.'
          : 'Claude Code can only open files in this folder.';
  const second =
    level === 'justRun' ? 'Commands run without asking.' : level === 'ask' ? 'Every command waits for you to allow it.' : 'It cannot run commands.';
  return servers ? `${first} ${second} ${MCP_REACH}` : `${first} ${second}`;
}
