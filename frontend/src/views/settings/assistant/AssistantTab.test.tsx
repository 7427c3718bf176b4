import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { deferred, flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { readDownloadState, useDownloadStore } from '../../../components/health/downloads';
import { resetCliStatus } from '../../../components/llm/cliStatus';
import { useToastStore } from '../../../stores/toastStore';
import type { Settings } from '../../../stores/settingsStore';
import { AssistantTab } from '../tabs/AssistantTab';

const identity = (over: Record<string, unknown> = {}) => ({
  name: 'Nova',
  aliases: ['Nov'],
  backend: 'claudeCode',
  mode: 'onAddress',
  speaks: true,
  heardFrom: 'onlyMe',
  readsLibrary: false,
  model: null,
  ...over,
});
const folder = (over: Record<string, unknown> = {}) => ({
  id: 'w1',
  dir: '/home/ann/acme',
  tools: [],
  commands: 'confirm',
  mcpDecisions: {},
  alwaysAllow: [],
  alwaysAllowTools: {},
  webSearch: false,
  name: null,
  displayName: 'acme',
  ...over,
});
const doc = (agents: Record<string, unknown>, more: Settings = {}): Settings => ({
  agents: { identity: identity(), workspaces: [], activeId: null, ...agents },
  ...more,
});

const base: Answers = {
  settings_check_claude_cli: { available: true, version: '2.0', signIn: { state: 'ready' } },
  settings_check_codex_cli: { available: true, version: '1.0', signIn: { state: 'ready' } },
  agent_voices: [],
  settings_patch_agent_identity: (args) => doc({ identity: identity(args.patch as Record<string, unknown>) }),
  settings_set_agent_mode: null,
};

const showDownloads = (state: unknown) => act(() => useDownloadStore.setState({ state: readDownloadState(state) }));

let update: ReturnType<typeof vi.fn>;
beforeEach(() => {
  update = vi.fn();
  resetCliStatus();
  useToastStore.setState({ toasts: [] });
  showDownloads({ phase: { status: 'idle' }, models: {} });
});
afterEach(() => {
  cleanup();
  useDownloadStore.setState({ state: null });
});

async function open(settings: Settings, answers: Answers = {}, missing: string[] = []) {
  const all: Answers = { ...base, ...answers };
  // A command left out answers with this build's refusal of a pending command.
  for (const cmd of missing) delete all[cmd];
  const page = renderInPage(<AssistantTab settings={settings} update={update} reset={() => {}} />, all);
  await act(flush);
  return page;
}
const row = (label: string) => screen.getByRole('group', { name: label });
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await act(flush);
};
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.message]);

describe('the assistant identity', () => {
  it.each([
    ['none', null],
    // Turning the assistant on makes an unnamed one.
    ['an unnamed one', identity({ name: '' })],
  ])('asks only for a name while there is %s, focused', async (_, unnamed) => {
    await open(doc({ identity: unnamed }));
    expect(screen.getByText('Give it a name.')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Assistant name'));
    expect(screen.queryByText('Where it works')).toBeNull();
    expect(screen.queryByText('Backend')).toBeNull();
    // The window section stays.
    expect(screen.getByText('Keep on screen')).toBeTruthy();
  });

  it('shows the badge and says it is ready while it is off and has a folder', async () => {
    await open(doc({ workspaces: [folder()], activeId: 'w1' }, { agentWindowEnabled: false }));
    expect(screen.getByTestId('assistant-badge').textContent).toBe('NV');
    expect(within(row('Assistant')).getByText(/Ready\. Turn it on to start\.$/)).toBeTruthy();
    await click(screen.getByRole('switch', { name: 'Assistant' }));
    expect(update).toHaveBeenCalledWith({ agentWindowEnabled: true });
  });

  it.each([
    ['claudeCode', ['Only me', 'Anyone on the call'], "Linux can't do this yet: the assistant would hear its own voice.", 'Claude'],
    ['codex', ['Only me'], "Codex can't ask before it runs a command, so only you can speak to it.", 'Codex'],
  ])('with %s, who can speak to it offers %j', async (backend, offered, hint, sentTo) => {
    await open(doc({ identity: identity({ backend, heardFrom: 'anyoneOnTheCall' }) }));
    const who = row('Who can speak to it');
    const options = within(who).getAllByRole('button');
    expect(options.map((b) => b.textContent)).toEqual(offered);
    expect(within(who).getByText(hint)).toBeTruthy();
    if (backend === 'codex') expect(options[0]!.getAttribute('aria-pressed')).toBe('true');
    else expect(within(who).getByRole('button', { name: 'Anyone on the call' })).toHaveProperty('disabled', true);
    expect(within(row('Read-only vorma MCP')).getByText(new RegExp(`sent to ${sentTo} with`))).toBeTruthy();
  });

  it('hides who can speak to it while it answers only when asked, and sends the mode', async () => {
    const page = await open(doc({ identity: identity({ mode: 'silent' }) }));
    expect(screen.queryByText('Who can speak to it')).toBeNull();
    await click(screen.getByRole('switch', { name: 'Answer to its name' }));
    expect(page.callsOf('settings_set_agent_mode')).toEqual([{ mode: 'onAddress' }]);
  });

  it('shows a stored model that the list does not offer as Default, and sends Default as empty', async () => {
    const page = await open(doc({ identity: identity({ model: 'gpt-6-sol' }) }));
    const select = screen.getByRole('combobox', { name: 'Model' });
    expect(select.textContent).toContain('Default');
    await click(select);
    await click(screen.getByRole('option', { name: 'Opus 5' }));
    expect(page.callsOf('settings_patch_agent_identity')).toEqual([{ patch: { model: 'claude-opus-5' } }]);
  });

  it('patches the whole alias list and toasts a refused patch', async () => {
    const page = await open(doc({}), { settings_patch_agent_identity: refusal('Name the assistant first.') });
    await click(screen.getByRole('button', { name: 'Remove Nov' }));
    expect(page.callsOf('settings_patch_agent_identity')).toEqual([{ patch: { aliases: [] } }]);
    expect(toasts()).toEqual([["Couldn't update the assistant", 'Name the assistant first.']]);
  });

  it('shows the sign-in line of the chosen tool, its fix and a re-check', async () => {
    const page = await open(doc({}), {
      settings_check_claude_cli: {
        available: true,
        signIn: { state: 'signedOut', label: 'Sign in to Claude Code.', action: 'Sign in', command: 'claude login' },
      },
      settings_open_cli_fix: refusal('no terminal'),
    });
    const line = screen.getByTestId('backend-sign-in');
    expect(line.textContent).toContain('Sign in to Claude Code.');
    await click(within(line).getByRole('button', { name: 'Sign in' }));
    expect(page.callsOf('settings_open_cli_fix')).toEqual([{ bin: 'claude', state: 'signedOut' }]);
    expect(toasts()).toEqual([["Couldn't open the sign-in window", 'no terminal']]);
    await click(within(line).getByRole('button', { name: 'Check again' }));
    expect(page.callsOf('settings_check_claude_cli')).toHaveLength(2);
  });
});

describe('the voices', () => {
  const voices = [
    { name: 'alba', label: 'Alba', chosen: true },
    { name: 'bruno', label: 'Bruno', chosen: false },
  ];

  it('shows the shared error state while the build has no voices, and nothing on another failure', async () => {
    await open(doc({}), {}, ['agent_voices']);
    expect(within(screen.getByTestId('assistant-voices')).getByTestId('error-state').dataset.pending).toBe('true');
    cleanup();
    await open(doc({}), { agent_voices: refusal('no pack') });
    expect(screen.queryByTestId('assistant-voices')).toBeNull();
  });

  it('plays one preview at a time: Loading, then Playing once sound starts, then Play again', async () => {
    const preview = deferred();
    const page = await open(doc({}), { agent_voices: voices, agent_voice_preview: () => preview.promise });
    await click(screen.getByRole('button', { name: 'Play Bruno' }));
    expect(screen.getByRole('button', { name: 'Play Bruno' }).textContent).toBe('Loading');
    expect(screen.getByRole('button', { name: 'Play Alba' })).toHaveProperty('disabled', true);
    act(() => page.emit('agent:voice-preview-started', 'bruno'));
    expect(screen.getByRole('button', { name: 'Play Bruno' }).textContent).toBe('Playing');
    preview.resolve(null);
    await act(flush);
    expect(screen.getByRole('button', { name: 'Play Bruno' }).textContent).toBe('Play');
    expect(page.callsOf('agent_voice_preview')).toEqual([{ voice: 'bruno' }]);
  });

  it('chooses a voice and reloads the list; a refusal shows under it', async () => {
    const page = await open(doc({}), { agent_voices: voices });
    expect(within(screen.getByTestId('assistant-voices')).getByText('Chosen')).toBeTruthy();
    const loads = page.callsOf('agent_voices').length;
    await click(screen.getByRole('button', { name: 'Choose' }));
    expect(page.callsOf('settings_patch_agent_identity')).toEqual([{ patch: { voice: 'bruno' } }]);
    expect(page.callsOf('agent_voices')).toHaveLength(loads + 1);
    page.answers.settings_patch_agent_identity = refusal('That voice is not in the voice pack.');
    await click(screen.getByRole('button', { name: 'Choose' }));
    expect(screen.getByText('That voice is not in the voice pack.')).toBeTruthy();
  });
});

describe('where it works', () => {
  it('adds the first folder from the picker and opens it; a cancelled pick adds nothing', async () => {
    const picks = ['/home/ann/acme', null];
    const page = await open(doc({}), {
      export_pick_directory: () => picks.shift(),
      settings_add_agent_workspace: () => doc({ workspaces: [folder()], activeId: 'w1' }),
    });
    await click(screen.getByRole('button', { name: 'Choose folder' }));
    expect(page.callsOf('settings_add_agent_workspace')).toEqual([{ dir: '/home/ann/acme' }]);
    // The document arrives through settings:changed.
    page.rerender(<AssistantTab settings={doc({ workspaces: [folder()], activeId: 'w1' })} update={update} reset={() => {}} />);
    expect(screen.getByRole('button', { name: 'acme folder' }).getAttribute('aria-expanded')).toBe('true');
    await click(screen.getByRole('button', { name: 'Add folder' }));
    expect(page.callsOf('settings_add_agent_workspace')).toHaveLength(1);
  });

  it('does not open a later folder, and toasts a refused one', async () => {
    const page = await open(doc({ workspaces: [folder()], activeId: 'w1' }), {
      export_pick_directory: '/tmp/x',
      settings_add_agent_workspace: refusal("That folder doesn't exist."),
    });
    await click(screen.getByRole('button', { name: 'Add folder' }));
    expect(toasts()).toEqual([["Couldn't add the folder", "That folder doesn't exist."]]);
    expect(screen.getByRole('button', { name: 'acme folder' }).getAttribute('aria-expanded')).toBe('false');
    expect(page.callsOf('settings_add_agent_workspace')).toEqual([{ dir: '/tmp/x' }]);
  });

  it('asks before commands just run; cancelling sends nothing more', async () => {
    const page = await open(doc({ workspaces: [folder({ tools: ['bash'] })], activeId: 'w1' }), {
      settings_set_workspace_commands: (args) =>
        args.confirmed ? { kind: 'written', settings: {} } : { kind: 'needsConfirmation', dir: '/home/ann/acme' },
    });
    await click(screen.getByRole('button', { name: 'acme folder' }));
    expect(screen.getByText('Asks before commands')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Just run it' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Run commands without asking?' });
    expect(dialog.textContent).toContain('In acme, the assistant will run any command your account can');
    await click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(page.callsOf('settings_set_workspace_commands')).toEqual([{ workspaceId: 'w1', choice: 'justRun', confirmed: false }]);
    await click(screen.getByRole('button', { name: 'Just run it' }));
    await click(screen.getByRole('button', { name: 'Run without asking' }));
    expect(page.callsOf('settings_set_workspace_commands').at(-1)).toEqual({ workspaceId: 'w1', choice: 'justRun', confirmed: true });
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('uses a folder, switches web search and forgets always-allowed entries', async () => {
    const ws = folder({ id: 'w2', displayName: 'beta', tools: ['bash'], alwaysAllow: ['git'], alwaysAllowTools: { files: { tools: ['read'] } } });
    const page = await open(doc({ workspaces: [folder(), ws], activeId: 'w1' }), {
      settings_select_agent_workspace: null,
      settings_set_workspace_web_search: refusal('disk full'),
      settings_forget_workspace_allowed_program: null,
      settings_forget_workspace_allowed_tool: null,
    });
    expect(screen.getByText('In use')).toHaveProperty('disabled', true);
    await click(screen.getByRole('button', { name: 'Use beta' }));
    expect(page.callsOf('settings_select_agent_workspace')).toEqual([{ workspaceId: 'w2' }]);
    await click(screen.getByRole('button', { name: 'beta folder' }));
    await click(screen.getByRole('switch', { name: 'Search the web' }));
    expect(toasts()).toEqual([["Couldn't change web search", 'disk full']]);
    await click(screen.getByRole('button', { name: 'Remove git' }));
    await click(screen.getByRole('button', { name: 'Remove read (files)' }));
    expect(page.callsOf('settings_forget_workspace_allowed_program')).toEqual([{ workspaceId: 'w2', program: 'git' }]);
    expect(page.callsOf('settings_forget_workspace_allowed_tool')).toEqual([{ workspaceId: 'w2', server: 'files', tool: 'read' }]);
  });

  it('lists the MCP servers on opening and decides for the current definition', async () => {
    const ws = folder({ mcpDecisions: { files: { enabled: true, definition: 'old' } } });
    const listing = deferred();
    const page = await open(doc({ workspaces: [ws], activeId: 'w1' }), {
      agent_mcp_servers: () => listing.promise,
      settings_decide_workspace_mcp_server: null,
    });
    await click(screen.getByRole('button', { name: 'acme folder' }));
    const servers = screen.getByTestId('mcp-servers');
    expect(servers.textContent).toContain('1 on');
    await click(within(servers).getByRole('button', { name: /MCP servers/ }));
    expect(servers.textContent).toContain('Checking MCP servers…');
    listing.resolve({
      servers: [
        { name: 'files', command: 'npx files', decidable: true, hold: null, changed: true, status: 'connected' },
        { name: 'auth', command: null, decidable: false, hold: 'needsAuth', changed: false, status: 'needsAuth' },
      ],
      decisions: { files: { enabled: false, definition: 'new' } },
    });
    await act(flush);
    expect(servers.textContent).toContain('0 of 2 on');
    expect(within(servers).getByText('Changed since you allowed it')).toBeTruthy();
    expect(within(servers).getByRole('switch', { name: 'auth' })).toHaveProperty('disabled', true);
    await click(within(servers).getByRole('switch', { name: 'files' }));
    expect(page.callsOf('settings_decide_workspace_mcp_server')).toEqual([
      { workspaceId: 'w1', name: 'files', decision: { enabled: true, definition: 'new' } },
    ]);
  });

  it.each([
    [refusal('Claude Code couldn\'t start: gone'), "Claude Code couldn't start: gone"],
    [{ servers: [], decisions: {} }, 'No MCP servers are set up in Claude Code.'],
  ])('an MCP listing of %j reads %j', async (answer, text) => {
    await open(doc({ workspaces: [folder()], activeId: 'w1' }), { agent_mcp_servers: answer });
    await click(screen.getByRole('button', { name: 'acme folder' }));
    await click(screen.getByRole('button', { name: /MCP servers/ }));
    expect(within(screen.getByTestId('mcp-servers')).getByText(text)).toBeTruthy();
  });

  it('asks again on each opening and shows only the latest answer', async () => {
    const answers = [deferred(), deferred()];
    let asked = 0;
    await open(doc({ workspaces: [folder()], activeId: 'w1' }), { agent_mcp_servers: () => answers[asked++]!.promise });
    await click(screen.getByRole('button', { name: 'acme folder' }));
    const header = within(screen.getByTestId('mcp-servers')).getByRole('button', { name: /MCP servers/ });
    await click(header);
    await click(header);
    await click(header);
    expect(asked).toBe(2);
    answers[1]!.resolve({ servers: [], decisions: {} });
    await act(flush);
    answers[0]!.reject('stale failure');
    await act(flush);
    expect(screen.getByText('No MCP servers are set up in Claude Code.')).toBeTruthy();
    expect(screen.queryByText('stale failure')).toBeNull();
  });

  it('says MCP servers are not available with Codex', async () => {
    await open(doc({ identity: identity({ backend: 'codex' }), workspaces: [folder()], activeId: 'w1' }));
    expect(screen.getByText('No network')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'acme folder' }));
    expect(within(row('MCP servers')).getByText('Not available with Codex.')).toBeTruthy();
  });
});

describe('the voice pack', () => {
  const state = (status: string) => ({
    phase: { status: 'downloading' },
    models: { pocketTts: { status, downloadedBytes: 52_428_800, totalBytes: 104_857_600, zipBytes: 104_857_600 } },
  });

  it.each([
    ['complete', 'Downloaded'],
    ['pending', 'Queued…'],
    ['extracting', 'Extracting…'],
  ])('%s reads %j', async (status, text) => {
    showDownloads(state(status));
    await open(doc({}));
    expect(screen.getByTestId('voice-pack-state').textContent).toBe(text);
    expect(within(row('Voice pack')).getByText(/needs a 100 MB download\.$/)).toBeTruthy();
  });

  it('reads "…" until the download state is known', async () => {
    showDownloads(null);
    await open(doc({}));
    expect(screen.getByTestId('voice-pack-state').textContent).toBe('…');
  });

  it('shows the readout while downloading, follows progress and starts a download by wish or by retry', async () => {
    showDownloads(state('downloading'));
    const page = await open(doc({}), { download_agent_voice_pack: refusal('offline') });
    expect(within(row('Voice pack')).getByText('50 / 100 MB (50%)')).toBeTruthy();
    showDownloads({ phase: { status: 'idle' }, models: {} });
    await click(within(row('Voice pack')).getByRole('button', { name: 'Download' }));
    expect(update).toHaveBeenCalledWith({ agentVoicePackWanted: true });
    showDownloads(state('failed'));
    await click(within(row('Voice pack')).getByRole('button', { name: 'Retry' }));
    expect(page.callsOf('download_agent_voice_pack')).toHaveLength(1);
    expect(toasts()).toEqual([["Couldn't start download", 'offline']]);
  });
});
