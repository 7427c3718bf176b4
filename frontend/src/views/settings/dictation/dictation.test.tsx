import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { resetCliStatus } from '../../../components/llm/cliStatus';
import { useToastStore } from '../../../stores/toastStore';
import { flush, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { DictationTab } from '../tabs/DictationTab';
import { MIC_HINT, MIC_MISSING_HINT, appsToOffer, micHint, noAppsText, retentionValue, retentionWrite, sameReplacements, tristateOf, tristateValue } from './rules';

afterEach(() => {
  cleanup();
  resetCliStatus();
  useToastStore.setState({ toasts: [] });
});

describe('dictation rules', () => {
  const mic = { deviceUid: 'mic-1', name: 'Desk mic' };
  it.each([
    ['a saved device missing from the filtered list', false, 'usb-9', [mic], MIC_MISSING_HINT],
    ['a saved device in the list', false, 'mic-1', [mic], MIC_HINT],
    ['all devices shown', true, 'usb-9', [mic], MIC_HINT],
    ['nothing saved', false, null, [mic], MIC_HINT],
    ['an empty list', false, 'usb-9', [], MIC_HINT],
  ])('microphone hint: %s', (_name, showAll, saved, devices, hint) => {
    expect(micHint(showAll, saved, devices)).toBe(hint);
  });

  it.each([
    [null, 'default'],
    [true, 'on'],
    [false, 'off'],
  ] as const)('the three-state choice %s reads %s and writes back the same', (value, state) => {
    expect(tristateOf(value)).toBe(state);
    expect(tristateValue(state)).toBe(value);
  });

  it.each([
    [null, '', { dictationRetentionDays: null }],
    [30, '30', { dictationRetentionDays: 30 }],
    [365, '365', { dictationRetentionDays: 365 }],
  ])('retention %s shows %j and writes %j', (days, value, write) => {
    expect(retentionValue(days)).toBe(value);
    expect(retentionWrite(value)).toEqual(write);
  });

  it.each([
    ['equal pairs', [{ from: 'a', to: 'b' }], [{ from: 'a', to: 'b' }], true],
    ['another order', [{ from: 'a', to: 'b' }, { from: 'c', to: 'd' }], [{ from: 'c', to: 'd' }, { from: 'a', to: 'b' }], false],
    ['a changed text', [{ from: 'a', to: 'b' }], [{ from: 'a', to: 'B' }], false],
    ['an extra empty pair', [{ from: 'a', to: 'b' }], [{ from: 'a', to: 'b' }, { from: '', to: '' }], false],
  ])('replacements compare pair by pair: %s', (_name, a, b, same) => {
    expect(sameReplacements(a, b)).toBe(same);
  });

  it('offers the running apps in no override and not chosen, by name without regard to case', () => {
    const running = [
      { appId: 'slack', appName: 'Slack' },
      { appId: 'mail', appName: 'Thunderbird Mail' },
      { appId: 'term', appName: 'Terminal' },
    ];
    const overrides = [{ id: 'o', apps: [{ appId: 'slack', appName: 'Slack' }], cleanupEnabled: null, cleanupProfileId: null, cleanupPromptId: null, autoPaste: null }];
    expect(appsToOffer(running, overrides, [], '').map((a) => a.appId)).toEqual(['mail', 'term']);
    expect(appsToOffer(running, overrides, [running[2]!], 'MAIL').map((a) => a.appId)).toEqual(['mail']);
    expect(appsToOffer(running, overrides, [], 'zoom')).toEqual([]);
    expect([noAppsText('zoom'), noAppsText(' ')]).toEqual(['No matching apps.', 'No apps available to add.']);
  });
});

const base = {
  llm: { profiles: [], prompts: [] },
  dictationReplacements: [],
  dictationAppOverrides: [],
  dictationAutoPaste: true,
  dictationRestoreClipboard: true,
};
const quiet: Answers = { audio_list_input_devices: [{ deviceUid: 'mic-1', name: 'Desk mic', isDefault: true }], settings_get_default_cleanup_prompt: 'Tidy it.' };

async function tab(settings: Record<string, unknown>, answers: Answers = {}) {
  const update = vi.fn();
  const page = renderInPage(<DictationTab settings={{ ...base, ...settings }} update={update} reset={vi.fn()} />, { ...quiet, ...answers });
  await act(flush);
  const rerender = async (next: Record<string, unknown>) => {
    page.rerender(<DictationTab settings={{ ...base, ...next }} update={update} reset={vi.fn()} />);
    await act(flush);
  };
  return { ...page, update, rerender };
}

describe('DictationTab', () => {
  it.each([
    ['Play a sound when dictation starts and stops', 'dictationSoundEnabled'],
    ['Mute other audio while dictating', 'dictationMuteOutput'],
    ['Mute your mic in meetings while dictating', 'dictationMuteMeetingMic'],
    ['Refocus the app you last dictated into', 'dictationStickyTarget'],
    ['Auto-paste dictation into the focused app', 'dictationAutoPaste'],
    ['Restore the clipboard after a dictation is pasted', 'dictationRestoreClipboard'],
    ['Clean up dictation with AI', 'dictationCleanupEnabled'],
  ])('"%s" writes exactly its key', async (label, key) => {
    const { update } = await tab({ [key]: true });
    fireEvent.click(screen.getByRole('switch', { name: label }));
    expect(update.mock.calls).toEqual([[{ [key]: false }]]);
  });

  it('disables restoring the clipboard while auto-paste is off', async () => {
    await tab({ dictationAutoPaste: false });
    const restore = screen.getByRole('switch', { name: 'Restore the clipboard after a dictation is pasted' }) as HTMLButtonElement;
    expect(restore.disabled).toBe(true);
    expect(screen.getByText('Requires pasting into the focused app.')).toBeTruthy();
  });

  it('writes the appearance, the microphone and the retention', async () => {
    const { update } = await tab({ selectedDictationMicDeviceUID: 'mic-1' });
    fireEvent.click(screen.getByRole('combobox', { name: 'Appearance' }));
    fireEvent.click(screen.getByRole('option', { name: 'Streamlined' }));
    fireEvent.click(screen.getByRole('combobox', { name: 'Microphone input' }));
    fireEvent.click(screen.getByRole('option', { name: 'Same as transcription' }));
    fireEvent.click(screen.getByRole('combobox', { name: 'Auto-delete after' }));
    fireEvent.click(screen.getByRole('option', { name: '90 days' }));
    expect(update.mock.calls).toEqual([[{ dictationPanelMode: 'streamlined' }], [{ selectedDictationMicDeviceUID: null }], [{ dictationRetentionDays: 90 }]]);
  });

  it('asks for the devices again when "Show all audio devices" changes', async () => {
    const page = await tab({ showAllAudioDevices: false });
    await page.rerender({ showAllAudioDevices: true });
    expect(page.callsOf('audio_list_input_devices')).toEqual([{ showAll: false }, { showAll: true }]);
  });

  it('turns clean-up on with the summary profile and shows the cleanup prompts', async () => {
    const profiles = [
      { id: 'a', name: 'Anthropic', provider: 'anthropic', model: null, baseUrl: null },
      { id: 'o', name: 'OpenAI', provider: 'openAi', model: null, baseUrl: null },
    ];
    const page = await tab({ llm: { profiles, prompts: [], summaryProfileId: 'o' } });
    expect(screen.queryByText('Cleanup prompt')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Clean up dictation with AI' }));
    expect(page.update.mock.calls).toEqual([[{ dictationCleanupEnabled: true, dictationCleanupProfileId: 'o' }]]);
    await page.rerender({ llm: { profiles, prompts: [], summaryProfileId: 'o' }, dictationCleanupEnabled: true, dictationCleanupProfileId: 'o' });
    expect(screen.getByText('Cleanup prompt')).toBeTruthy();
    expect(screen.getByText('Manage your LLMs')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /Anthropic/ }));
    expect(page.update).toHaveBeenLastCalledWith({ dictationCleanupProfileId: 'a' });
  });
});

describe('replacements', () => {
  const pair = { from: 'my email', to: 'me@example.com' };

  it('writes an edit when the field is left, and nothing when it is left unchanged', async () => {
    const page = await tab({ dictationReplacements: [pair] });
    const from = screen.getByLabelText('When I say…');
    fireEvent.focus(from);
    fireEvent.change(from, { target: { value: 'my mail' } });
    fireEvent.change(from, { target: { value: 'my email' } });
    fireEvent.blur(from);
    expect(page.update).not.toHaveBeenCalled();
    fireEvent.focus(from);
    fireEvent.change(from, { target: { value: 'my address' } });
    fireEvent.blur(from);
    expect(page.update.mock.calls).toEqual([[{ dictationReplacements: [{ from: 'my address', to: 'me@example.com' }] }]]);
  });

  it('keeps the local copy while a field has focus, and takes the stored list afterwards', async () => {
    const page = await tab({ dictationReplacements: [pair] });
    const to = screen.getByLabelText('…write this') as HTMLTextAreaElement;
    fireEvent.focus(to);
    fireEvent.change(to, { target: { value: 'typing' } });
    await page.rerender({ dictationReplacements: [{ from: 'sig', to: 'Best' }] });
    expect((screen.getByLabelText('…write this') as HTMLTextAreaElement).value).toBe('typing');
    fireEvent.blur(to);
    await page.rerender({ dictationReplacements: [{ from: 'sig', to: 'Best, Ana' }] });
    expect((screen.getByLabelText('…write this') as HTMLTextAreaElement).value).toBe('Best, Ana');
  });

  it('writes at once when a pair is added or the last one removed', async () => {
    const page = await tab({ dictationReplacements: [pair] });
    fireEvent.click(screen.getByText('Add replacement'));
    fireEvent.click(screen.getAllByLabelText('Remove replacement')[0]!);
    fireEvent.click(screen.getByLabelText('Remove replacement'));
    expect(page.update.mock.calls).toEqual([
      [{ dictationReplacements: [pair, { from: '', to: '' }] }],
      [{ dictationReplacements: [{ from: '', to: '' }] }],
      [{ dictationReplacements: [] }],
    ]);
  });
});

describe('per-app overrides', () => {
  const override = { id: 'ov1', apps: [{ appId: 'slack', appName: 'Slack' }], cleanupEnabled: false, cleanupProfileId: null, cleanupPromptId: null, autoPaste: true };

  it('writes "Default" as null, and hides the clean-up box while "Off"', async () => {
    const page = await tab({ dictationAppOverrides: [override] }, { settings_update_dictation_override: null });
    const row = screen.getByTestId('dictation-override');
    expect(within(row).queryByTestId('override-cleanup-box')).toBeNull();
    fireEvent.click(within(row).getByRole('combobox', { name: 'Auto-paste' }));
    fireEvent.click(screen.getByRole('option', { name: 'Default' }));
    await act(flush);
    expect(page.callsOf('settings_update_dictation_override')).toEqual([{ id: 'ov1', patch: { autoPaste: null } }]);
  });

  it('adds an override from the running apps not in any override', async () => {
    const page = await tab(
      { dictationAppOverrides: [override] },
      {
        dictation_list_running_apps: [
          { appId: 'slack', appName: 'Slack' },
          { appId: 'thunderbird', appName: 'Thunderbird' },
        ],
        settings_add_dictation_override: null,
      },
    );
    fireEvent.click(screen.getByText('Add override'));
    await act(flush);
    const form = screen.getByTestId('new-override');
    expect((within(form).getByText('Save') as HTMLButtonElement).disabled).toBe(true);
    const search = within(form).getByLabelText('Search running apps…');
    fireEvent.focus(search);
    expect(within(form).getAllByRole('option').map((o) => o.textContent)).toEqual(['Thunderbird']);
    fireEvent.change(search, { target: { value: 'thun' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(within(form).getByText('No apps available to add.')).toBeTruthy();
    fireEvent.click(within(form).getByRole('combobox', { name: 'Clean up with AI' }));
    fireEvent.click(screen.getByRole('option', { name: 'Off' }));
    fireEvent.click(within(form).getByText('Save'));
    await act(flush);
    const [{ appOverride }] = page.callsOf('settings_add_dictation_override') as [{ appOverride: Record<string, unknown> }];
    expect(appOverride).toMatchObject({
      apps: [{ appId: 'thunderbird', appName: 'Thunderbird' }],
      cleanupEnabled: false,
      cleanupProfileId: null,
      cleanupPromptId: null,
      autoPaste: null,
    });
    expect(screen.queryByTestId('new-override')).toBeNull();
  });

  it('shows the shared error state while this build cannot list the running apps', async () => {
    await tab({});
    fireEvent.click(screen.getByText('Add override'));
    await act(flush);
    const state = within(screen.getByTestId('new-override')).getByTestId('error-state');
    expect(state.dataset.pending).toBe('true');
    expect(state.textContent).toContain('dictation_list_running_apps is not available in this build yet');
  });
});
