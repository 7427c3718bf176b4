import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { configureLinks } from '../../../components/shared';
import { useToastStore } from '../../../stores/toastStore';
import type { Settings } from '../../../stores/settingsStore';
import { McpTab } from '../tabs/McpTab';
import { MCP_PERMISSIONS } from './permissions';

const relay = (over: Record<string, unknown> = {}) => ({
  available: true,
  enabled: true,
  connected: true,
  serverUrl: 'https://relay.example/mcp',
  addToClaudeUrl: 'https://claude.example/add?server=vorma',
  linkCode: null,
  apps: [],
  ...over,
});
const base: Answers = {
  mcp_server_path: '/opt/vorma/bin/vorma_mcp',
  remote_mcp_status: relay(),
  remote_mcp_request_code: null,
  remote_mcp_revoke: null,
};
const allOn: Settings = {
  mcpPermissions: { readMeetings: true, readDictations: true, editMeetings: true, scheduleMeetings: true, importFiles: true },
};

let update: ReturnType<typeof vi.fn>;
let opened: ReturnType<typeof vi.fn>;
beforeEach(() => {
  update = vi.fn();
  opened = vi.fn(async () => null);
  configureLinks(opened);
  useToastStore.setState({ toasts: [] });
});
afterEach(cleanup);

async function open(answers: Answers = {}, settings: Settings = allOn) {
  const page = renderInPage(<McpTab settings={settings} update={update} reset={() => {}} />, { ...base, ...answers });
  await act(flush);
  return page;
}
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await act(flush);
};

describe('the MCP permissions', () => {
  it.each(MCP_PERMISSIONS.map((p) => [p.label, p.key] as const))('"%s" writes only mcpPermissions.%s', async (label, key) => {
    await open();
    await click(screen.getByRole('switch', { name: label }));
    expect(update.mock.calls).toEqual([[{ mcpPermissions: { [key]: false } }]]);
  });

  it('shows each stored value', async () => {
    await open({}, { mcpPermissions: { readMeetings: true, importFiles: false } });
    expect(screen.getByRole('switch', { name: 'Read meetings' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByRole('switch', { name: 'Import files' }).getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('switch', { name: 'Edit meetings' }).getAttribute('aria-checked')).toBe('false');
  });
});

describe('access', () => {
  it('copies the console program path and keeps local apps without the relay', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await open({ remote_mcp_status: relay({ available: false }) });
    expect(screen.queryByText('Cloud-based apps')).toBeNull();
    expect(screen.getByText('Local apps')).toBeTruthy();
    expect(screen.getByRole('switch', { name: 'Read meetings' })).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Copy path' }));
    expect(writeText).toHaveBeenCalledWith('/opt/vorma/bin/vorma_mcp');
  });

  it('disables the copy button while the path is unknown', async () => {
    await open({ mcp_server_path: refusal('no program') });
    expect(screen.getByRole('button', { name: 'Copy path' })).toHaveProperty('disabled', true);
  });

  it('asks for a sign-in code and opens the management dialog; a new status replaces the old', async () => {
    const page = await open();
    const cloud = screen.getByRole('group', { name: 'Cloud-based apps' });
    expect(within(cloud).getByRole('button', { name: 'Copy address' })).toBeTruthy();
    expect(within(cloud).queryByText(/linked app/)).toBeNull();
    await click(within(cloud).getByRole('button', { name: 'Get a sign-in code' }));
    expect(page.callsOf('remote_mcp_request_code')).toHaveLength(1);
    const dialog = screen.getByTestId('cloud-apps-dialog');
    expect(within(dialog).getByText('Sign-in code')).toBeTruthy();
    expect(within(dialog).getByText('Opens claude.ai with vorma filled in.')).toBeTruthy();
    expect(within(dialog).getByText('No apps linked yet.')).toBeTruthy();

    const linkedAt = new Date(2026, 2, 3, 12).getTime() / 1000;
    act(() =>
      page.emit(
        'remote-mcp:status',
        relay({
          linkCode: { code: 'K7Q-2MX', expiresAt: linkedAt + 600 },
          apps: [
            { id: 'a1', client: 'Claude', linkedAt, writes: true },
            { id: 'a2', client: 'ChatGPT', linkedAt, writes: false },
          ],
        }),
      ),
    );
    expect(within(dialog).getByTestId('sign-in-code').textContent).toBe('K7Q-2MX');
    expect(within(dialog).getByText('Expires in 10 minutes.')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'New code' })).toBeTruthy();
    expect(within(dialog).getByText(/Can only read; link it again to let it make changes\.$/)).toBeTruthy();
    await click(within(dialog).getByRole('button', { name: 'Revoke ChatGPT' }));
    expect(page.callsOf('remote_mcp_revoke')).toEqual([{ id: 'a2' }]);
    await click(within(dialog).getByRole('button', { name: 'Add to Claude' }));
    expect(opened).toHaveBeenCalledWith('https://claude.example/add?server=vorma');

    await click(within(dialog).getByRole('button', { name: 'Close' }));
    await click(screen.getByRole('button', { name: '2 linked apps' }));
    expect(screen.getByTestId('cloud-apps-dialog')).toBeTruthy();
  });

  it('says it is connecting while the relay is on but not connected', async () => {
    await open({ remote_mcp_status: relay({ connected: false }) });
    await click(screen.getByRole('button', { name: 'Get a sign-in code' }));
    expect(screen.getByText("Connecting to vorma's servers…")).toBeTruthy();
  });

  it('toasts a refused code request', async () => {
    await open({ remote_mcp_request_code: refusal('The relay is off.') });
    await click(screen.getByRole('button', { name: 'Get a sign-in code' }));
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([["Couldn't get a sign-in code", 'The relay is off.']]);
  });

  it('opens the connector activity in a wide dialog', async () => {
    await open();
    await click(screen.getByRole('button', { name: 'Activity' }));
    expect(within(screen.getByTestId('mcp-activity-dialog')).getByTestId('activity-list-mcp')).toBeTruthy();
  });
});
