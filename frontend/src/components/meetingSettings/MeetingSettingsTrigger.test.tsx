import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { useSettingsStore } from '../../stores/settingsStore';
import { useToastStore } from '../../stores/toastStore';
import { deferred, flush, refusal, renderInPage, type Answers } from '../../views/meeting/testing/meetingPage';
import { useDownloadStore } from '../health/downloads';
import { resetCliStatus } from '../llm/cliStatus';
import { MeetingSettingsTrigger } from './MeetingSettingsTrigger';
import type { MeetingSettingsInputs } from './types';

const inputs = (over: Partial<MeetingSettingsInputs> = {}): MeetingSettingsInputs => ({
  meetingId: 'm1',
  isLive: false,
  ended: false,
  recipe: { profileId: null, promptId: null },
  skipAutoRecord: false,
  autoSummarize: null,
  agentWorkspaceId: null,
  ...over,
});

const settings = {
  autoSummarize: true,
  llm: {
    profiles: [
      { id: 'local1', name: 'Built-in', provider: 'local' },
      { id: 'oll', name: 'Home Ollama', provider: 'ollama' },
      { id: 'work', name: 'Work', provider: 'anthropic' },
    ],
    prompts: [{ id: 'p1', name: 'Standup', kind: 'summary' }],
    summaryProfileId: 'work',
    summaryPromptId: null,
  },
  experimental: { assistant: true },
  agentWindowEnabled: true,
  agents: { identity: { name: 'Iris' }, activeId: 'w1', workspaces: [{ id: 'w1', displayName: 'Acme', dir: '/home/anna/acme' }] },
};

const answers = (over: Answers = {}): Answers => ({
  settings_check_ollama: false,
  device_capabilities_get: { localLlm: { available: true } },
  db_set_meeting_summary_plan: null,
  db_set_meeting_summary_recipe: null,
  db_set_meeting_skip_auto_record: null,
  db_set_meeting_agent_workspace: null,
  ...over,
});

async function openPopover(meeting: MeetingSettingsInputs, over: Answers = {}) {
  const page = renderInPage(<MeetingSettingsTrigger meeting={meeting} />, answers(over));
  fireEvent.click(screen.getByRole('button', { name: 'Meeting settings' }));
  await flush();
  return page;
}

const popover = () => within(screen.getByRole('region', { name: 'Meeting settings' }));
async function choose(lever: string, option: string) {
  fireEvent.click(popover().getByRole('button', { name: lever }));
  const options = within(screen.getByRole('listbox', { name: lever })).getAllByRole('option');
  const match = options.find((o) => o.textContent === option || o.textContent!.startsWith(`${option} (`));
  fireEvent.click(match!);
  await flush();
}
const optionTexts = (lever: string) => {
  fireEvent.click(popover().getByRole('button', { name: lever }));
  return within(screen.getByRole('listbox', { name: lever }))
    .getAllByRole('option')
    .map((o) => `${o.getAttribute('aria-disabled') ? '[disabled] ' : ''}${o.textContent}`);
};

beforeEach(() => {
  useSettingsStore.setState({ settings });
  // The built-in model is not downloaded.
  useDownloadStore.setState({ state: { phase: { status: 'idle' }, downloadedBytes: 0, totalBytes: 0, models: {} } });
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  resetCliStatus();
  useDownloadStore.setState({ state: null });
  vi.restoreAllMocks();
});

describe('meeting settings popover', () => {
  it('sends the plan of each model choice and shows it at once', async () => {
    const page = await openPopover(inputs());
    expect(popover().getByRole('button', { name: 'Summary model' }).textContent).toBe('Use app setting (Work)');
    await choose('Summary model', 'Work');
    await choose('Summary model', 'No summary');
    expect(popover().getByRole('button', { name: 'Summary model' }).textContent).toBe('No summary');
    expect(popover().getByText('Not summarised when it ends. You can still generate a summary afterwards.')).toBeTruthy();
    await choose('Summary model', 'Use app setting');
    expect(page.callsOf('db_set_meeting_summary_plan')).toEqual([
      { meetingId: 'm1', plan: { kind: 'model', profileId: 'work' } },
      { meetingId: 'm1', plan: { kind: 'off' } },
      { meetingId: 'm1', plan: { kind: 'app' } },
    ]);
    expect(popover().getByText('Summarised when it ends.')).toBeTruthy();
  });

  it('disables the undownloaded built-in model but keeps the current Ollama profile selectable', async () => {
    await openPopover(inputs({ autoSummarize: true, recipe: { profileId: 'oll', promptId: null } }));
    expect(optionTexts('Summary model')).toEqual([
      'Use app setting (Work)',
      'No summary',
      '[disabled] Built-in (Unavailable)',
      'Home Ollama (Ollama)',
      'Work (Anthropic)',
    ]);
  });

  it('an ended meeting stores its recipe, keeps the prompt and has no assistant section', async () => {
    const page = await openPopover(inputs({ ended: true, skipAutoRecord: null, recipe: { profileId: null, promptId: 'p1' } }));
    expect(screen.queryByText('Recording')).toBeNull();
    expect(screen.queryByText('Assistant')).toBeNull();
    expect(popover().getByText('The model and prompt apply the next time this meeting is summarised.')).toBeTruthy();
    // Ollama is not running: its option does nothing and the list stays open.
    await choose('Summary model', 'Home Ollama');
    fireEvent.click(screen.getByRole('option', { name: 'Work (Anthropic)' }));
    await choose('Summary prompt', 'Default');
    expect(page.callsOf('db_set_meeting_summary_recipe')).toEqual([
      { meetingId: 'm1', summaryProfileId: 'work', summaryPromptId: 'p1' },
      { meetingId: 'm1', summaryProfileId: 'work', summaryPromptId: 'builtin-summary' },
    ]);
    expect(page.callsOf('db_set_meeting_summary_plan')).toEqual([]);
  });

  it('toggles automatic recording, reads a pending call-apps list as mixed and logs a failed save', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await openPopover(inputs(), { db_set_meeting_skip_auto_record: refusal('locked') });
    expect(popover().getByText('vorma will record this meeting or ask first, depending on the meeting app.')).toBeTruthy();
    fireEvent.click(popover().getByRole('switch', { name: 'Automatically record this meeting' }));
    await flush();
    expect(page.callsOf('db_set_meeting_skip_auto_record')).toEqual([{ id: 'm1', skip: true }]);
    expect(popover().getByText("vorma won't record this meeting, and won't ask about it. You can still record it yourself.")).toBeTruthy();
    expect(log).toHaveBeenCalledWith('[MeetingControlsPopover] auto-record toggle failed:', 'locked');
  });

  it('follows the call apps overall behaviour', async () => {
    await openPopover(inputs(), { call_apps_list: { apps: [], overall: 'ask' } });
    expect(popover().getByText('vorma will ask before recording this meeting.')).toBeTruthy();
  });

  it('opens once the call apps have answered, so the levers do not move under a press', async () => {
    const answer = deferred();
    const page = await openPopover(inputs(), { call_apps_list: answer.promise });
    expect(page.callsOf('call_apps_list')).toHaveLength(1);
    expect(screen.queryByRole('region', { name: 'Meeting settings' })).toBeNull();
    answer.resolve({ apps: [], overall: 'ask' });
    await flush();
    expect(popover().getByText('vorma will ask before recording this meeting.')).toBeTruthy();

    // Without a recording section nothing waits on the call apps.
    cleanup();
    const never = deferred();
    const ended = await openPopover(inputs({ ended: true, skipAutoRecord: null }), { call_apps_list: never.promise });
    expect(ended.callsOf('call_apps_list')).toEqual([]);
    expect(popover().getByRole('button', { name: 'Summary model' })).toBeTruthy();
  });

  it('chooses a folder, and takes the stored values back when the meeting changes', async () => {
    const page = await openPopover(inputs({ isLive: true }));
    expect(popover().getByText('Iris listens from now on, working in Acme, and suggests next steps afterwards.')).toBeTruthy();
    await choose('Meeting folder', 'Off for this meeting');
    expect(page.callsOf('db_set_meeting_agent_workspace')).toEqual([{ meetingId: 'm1', agentWorkspaceId: 'none' }]);
    expect(popover().getByRole('button', { name: 'Meeting folder' }).textContent).toBe('Off for this meeting');
    page.rerender(<MeetingSettingsTrigger meeting={inputs({ isLive: true, agentWorkspaceId: 'w1' })} />);
    expect(popover().getByRole('button', { name: 'Meeting folder' }).textContent).toBe('Acme');
  });

  it('keys move through the enabled options; Escape closes the list first, then the popover', async () => {
    const page = await openPopover(inputs());
    fireEvent.click(popover().getByRole('button', { name: 'Summary prompt' }));
    const list = screen.getByRole('listbox', { name: 'Summary prompt' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(page.callsOf('db_set_meeting_summary_recipe')).toEqual([{ meetingId: 'm1', summaryProfileId: null, summaryPromptId: 'builtin-summary' }]);
    expect(popover().getByRole('button', { name: 'Summary prompt' }).textContent).toBe('Default');

    fireEvent.click(popover().getByRole('button', { name: 'Summary prompt' }));
    fireEvent.keyDown(screen.getByRole('listbox', { name: 'Summary prompt' }), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('region', { name: 'Meeting settings' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('region', { name: 'Meeting settings' })).toBeNull();
  });
});
