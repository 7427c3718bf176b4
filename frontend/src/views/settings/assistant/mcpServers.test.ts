// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readListing, serverNote, serverToggle, serversCountText, type McpServerRow } from './mcpServers';

const server = (over: Partial<McpServerRow> = {}): McpServerRow => ({
  name: 'files',
  command: 'npx files',
  decidable: true,
  hold: null,
  changed: false,
  status: 'connected',
  ...over,
});
const on = (definition: string) => ({ enabled: true, definition });
const off = (definition: string) => ({ enabled: false, definition });

describe('an MCP server row', () => {
  it.each([
    ['a hold names its reason', server({ hold: 'needsAuth', decidable: false }), undefined, on('a'), 'Needs sign-in', false, true],
    ['an unapproved server', server({ hold: 'unapproved', decidable: false }), on('a'), on('a'), 'Needs approval in Claude Code', false, true],
    ['a rejected server', server({ hold: 'rejected', decidable: false }), undefined, off('a'), 'Switched off in Claude Code', false, true],
    ['the stored decision stands for its definition', server(), off('a'), on('a'), null, false, false],
    // Redefined since it was allowed: judged by the current decision.
    ['a changed server', server({ changed: true }), on('old'), off('new'), 'Changed since you allowed it', false, false],
    ['a changed definition without the flag', server(), off('old'), on('new'), 'Changed since you allowed it', true, false],
    ['a failed connection', server({ status: 'failed' }), on('a'), on('a'), "Can't connect", true, false],
    ['nothing decided yet', server(), undefined, undefined, null, false, false],
  ] as const)('%s', (_, row, stored, current, note, toggled, disabled) => {
    expect(serverNote(row, stored, current)).toBe(note);
    expect(serverToggle(row, stored, current)).toEqual({ on: toggled, disabled });
  });

  it('counts the servers on: of the listed ones once listed, else of the stored decisions', () => {
    const stored = { files: on('a'), web: on('w'), mail: off('m') };
    expect(serversCountText(stored, null)).toBe('2 on');
    const listing = readListing({
      servers: [
        { name: 'web', decidable: true, changed: true, status: 'connected' },
        { name: 'files', decidable: true, status: 'connected' },
        { name: 'auth', decidable: false, hold: 'needsAuth', status: 'needsAuth' },
      ],
      decisions: { files: on('a'), web: off('w2'), auth: on('x') },
    });
    expect(listing.servers.map((s) => s.name)).toEqual(['auth', 'files', 'web']);
    expect(serversCountText(stored, listing)).toBe('1 of 3 on');
  });
});
