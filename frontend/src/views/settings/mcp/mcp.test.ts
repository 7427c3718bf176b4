// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MCP_PERMISSIONS, permissionOn, permissionPartial } from './permissions';
import { codeHint, linkedAppLine, linkedAppsText, readRelayStatus } from './relay';

describe('MCP permissions', () => {
  it.each([
    ['readMeetings', 'Read meetings', 'Transcripts, summaries, chapters, action points and notes'],
    ['readDictations', 'Read dictations', "What you've dictated"],
    ['editMeetings', 'Edit meetings', 'Titles, summaries, chapters, tags, notes and action points'],
    ['scheduleMeetings', 'Schedule meetings', "Add and remove meetings on vorma's calendar"],
    ['importFiles', 'Import files', 'Add an audio or video file from this computer as a new meeting. Only available to local apps.'],
  ] as const)('%s is "%s" and writes only its own key', (key, label, hint) => {
    const row = MCP_PERMISSIONS.find((p) => p.key === key);
    expect(row).toEqual({ key, label, hint });
    expect(permissionPartial(key, true)).toEqual({ mcpPermissions: { [key]: true } });
    expect(permissionPartial(key, false)).toEqual({ mcpPermissions: { [key]: false } });
    expect(permissionOn({ mcpPermissions: { [key]: true } }, key)).toBe(true);
    expect(permissionOn({}, key)).toBe(false);
  });

  it('lists the five in order', () => {
    expect(MCP_PERMISSIONS.map((p) => p.key)).toEqual(['readMeetings', 'readDictations', 'editMeetings', 'scheduleMeetings', 'importFiles']);
  });
});

describe('the relay status', () => {
  const linkedAt = new Date(2026, 2, 3, 12).getTime() / 1000;

  it.each([
    [1, '1 linked app'],
    [2, '2 linked apps'],
    [0, '0 linked apps'],
  ])('%i apps read %j', (n, text) => expect(linkedAppsText(n)).toBe(text));

  it.each([
    [true, 'Linked 3 Mar'],
    [false, 'Linked 3 Mar. Can only read; link it again to let it make changes.'],
  ])('an app that writes: %s', (writes, line) => expect(linkedAppLine({ id: 'a', client: 'Claude', linkedAt, writes }, 'en-GB')).toBe(line));

  it.each([
    [{ linkCode: { code: 'ABCD', expiresAt: 1 }, enabled: true, connected: true }, 'Expires in 10 minutes.'],
    [{ linkCode: null, enabled: true, connected: false }, "Connecting to vorma's servers…"],
    [{ linkCode: null, enabled: true, connected: true }, 'Your AI will ask for a code when you add vorma.'],
    [{ linkCode: null, enabled: false, connected: false }, 'Your AI will ask for a code when you add vorma.'],
  ])('code hint %#', (status, hint) => expect(codeHint(status)).toBe(hint));

  it('reads a status and drops what it cannot read', () => {
    expect(readRelayStatus(null)).toBeNull();
    const status = readRelayStatus({
      available: true,
      enabled: true,
      connected: false,
      serverUrl: 'https://relay.example/mcp',
      addToClaudeUrl: 'https://claude.example/add',
      linkCode: null,
      apps: [{ id: 'x', client: 'Claude', linkedAt: 5, writes: false }, { client: 'no id' }, 'junk'],
    });
    expect(status?.apps).toEqual([{ id: 'x', client: 'Claude', linkedAt: 5, writes: false }]);
    expect(status?.linkCode).toBeNull();
  });
});
