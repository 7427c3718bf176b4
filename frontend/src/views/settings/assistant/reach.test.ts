// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { commandLevel, commandsHint, folderReach, folderSummary, mcpServersLine } from './reach';

describe('the command level of a folder', () => {
  it.each([
    [[], 'justRun', 'off'],
    [['read'], 'confirm', 'off'],
    [['bash'], 'confirm', 'ask'],
    [['bash', 'read'], 'ask', 'ask'],
    [['bash'], 'justRun', 'justRun'],
  ] as const)('tools %j with commands %j is %j', (tools, commands, level) =>
    expect(commandLevel({ tools: [...tools], commands })).toBe(level),
  );
});

describe('the folder summary line', () => {
  it.each([
    ['claudeCode', 'off', 0, "Can't run commands"],
    ['claudeCode', 'ask', 1, 'Asks before commands · 1 MCP server on'],
    ['claudeCode', 'justRun', 3, 'Runs commands without asking · 3 MCP servers on'],
    ['codex', 'off', 2, 'No network'],
    ['codex', 'ask', 0, 'Network on typed questions'],
    ['codex', 'justRun', 0, 'Network on spoken questions too'],
  ] as const)('%s at %s with %i servers on', (backend, level, on, line) => expect(folderSummary(backend, level, on)).toBe(line));
});

describe('the "Commands" hint', () => {
  it.each([
    ['claudeCode', 'off', 0, "It reads and edits files in this folder, and can't run commands."],
    ['claudeCode', 'off', 2, "It reads and edits files in this folder, and can't run commands. MCP server calls wait for you to allow them."],
    ['claudeCode', 'ask', 2, 'Every command and MCP server call waits for you to allow it.'],
    ['codex', 'off', 2, "Codex runs commands in this folder's sandbox, without the network."],
    ['codex', 'justRun', 0, 'Typed and spoken questions can reach the network.'],
  ] as const)('%s at %s with %i servers on', (backend, level, on, hint) => expect(commandsHint(backend, level, on)).toBe(hint));
});

describe('the folder reach line', () => {
  it.each([
    ['claudeCode', false, false, 'Reads, searches, edits and creates files in this folder.'],
    ['claudeCode', true, false, 'Reads, searches, edits and creates files in this folder, and runs commands.'],
    ['claudeCode', false, true, 'Reads, searches, edits and creates files in this folder, and searches the web.'],
    ['claudeCode', true, true, 'Reads, searches, edits and creates files in this folder, runs commands and searches the web.'],
    ['codex', false, false, 'Reads files anywhere, and edits files and runs commands in this folder.'],
    ['codex', true, false, 'Reads files anywhere, and edits files and runs commands in this folder. Its commands can reach the network.'],
    [
      'codex',
      true,
      true,
      'Reads files anywhere, and edits files and runs commands in this folder. Its commands can reach the network. Searches the web.',
    ],
    ['codex', false, true, 'Reads files anywhere, and edits files and runs commands in this folder. Searches the web.'],
  ] as const)('%s, commands %s, web search %s', (backend, commands, web, line) => expect(folderReach(backend, commands, web)).toBe(line));

  it('names where the MCP servers come from', () => {
    expect(mcpServersLine('claudeCode')).toBe('From your Claude Code setup.');
    expect(mcpServersLine('codex')).toBe('Not available with Codex.');
  });
});
