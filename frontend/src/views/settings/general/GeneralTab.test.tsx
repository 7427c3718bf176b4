import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { deferred, flush, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import type { Settings } from '../../../stores/settingsStore';
import { GeneralTab } from '../tabs/GeneralTab';

const INPUTS = [
  { deviceUid: 'desk', name: 'Desk mic', isDefault: true },
  { deviceUid: 'headset', name: 'Headset', isDefault: false },
];
const OUTPUTS = [
  { id: 'speakers', name: 'Speakers', isDefault: true },
  { id: 'hdmi', name: 'HDMI', isDefault: false },
];
const base: Answers = {
  audio_list_input_devices: INPUTS,
  audio_list_output_devices: OUTPUTS,
  settings_get_effective_ui_scale: 100,
};

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function open(settings: Settings = {}, answers: Answers = {}) {
  const update = vi.fn();
  const page = renderInPage(<GeneralTab settings={settings} update={update} reset={vi.fn()} />, { ...base, ...answers });
  await act(flush);
  return { page, update };
}

const combo = (name: string) => screen.getByRole('combobox', { name });
async function choose(name: string, option: string) {
  fireEvent.click(combo(name));
  fireEvent.click(screen.getByRole('option', { name: option }));
  await act(flush);
}

describe('General tab', () => {
  it.each<[string, () => unknown, Settings]>([
    ['Launch at login', () => fireEvent.click(screen.getByRole('switch', { name: 'Launch at login' })), { launchAtLogin: true }],
    ['Start hidden', () => fireEvent.click(screen.getByRole('switch', { name: 'Start hidden' })), { startHidden: true }],
    [
      "Use the call app's microphone",
      () => fireEvent.click(screen.getByRole('switch', { name: "Use the call app's microphone" })),
      { useCallAppMic: true },
    ],
    ['Show all audio devices', () => fireEvent.click(screen.getByRole('switch', { name: 'Show all audio devices' })), { showAllAudioDevices: true }],
    ['a microphone', () => choose('Always record from', 'Headset'), { selectedMicDeviceUID: 'headset' }],
    ['a system output', () => choose('Record system audio from', 'HDMI'), { systemAudioOutput: { id: 'hdmi', name: 'HDMI' } }],
    ['Dark', () => fireEvent.click(screen.getByRole('button', { name: 'Dark' })), { colorSchemePreference: 'dark' }],
    ['Always open', () => fireEvent.click(screen.getByRole('button', { name: 'Always open' })), { sidebarMode: 'open' }],
    ['Always collapsed', () => fireEvent.click(screen.getByRole('button', { name: 'Always collapsed' })), { sidebarMode: 'closed' }],
  ])('%s writes exactly its partial', async (_, act_, partial) => {
    const { update } = await open({ colorSchemePreference: 'system', sidebarMode: 'hover' });
    await act_();
    expect(update.mock.calls).toEqual([[partial]]);
  });

  it('labels the default devices by name and writes null for them', async () => {
    const { update } = await open({ selectedMicDeviceUID: 'headset', systemAudioOutput: { id: 'hdmi', name: 'HDMI' } });
    expect(combo('Always record from').textContent).toBe('Headset');
    await choose('Always record from', 'System default (Desk mic)');
    await choose('Record system audio from', 'System default output (Speakers)');
    expect(update.mock.calls).toEqual([[{ selectedMicDeviceUID: null }], [{ systemAudioOutput: null }]]);
  });

  it('explains a saved microphone that is not listed, showing its identifier', async () => {
    await open({ selectedMicDeviceUID: 'usb-1234', useCallAppMic: true });
    expect(combo('Otherwise, record from').textContent).toBe('usb-1234');
    expect(screen.getByText(/Your saved microphone isn't in this list/)).toBeTruthy();
  });

  it('offers a saved output that is not connected, and choosing it again writes nothing', async () => {
    const { update } = await open({ systemAudioOutput: { id: 'usb', name: 'USB headset' } });
    expect(screen.getByText("USB headset isn't connected. vorma records the system default output until it is.")).toBeTruthy();
    await choose('Record system audio from', 'USB headset');
    expect(update).not.toHaveBeenCalled();
  });

  it('calls a saved output missing only once the list has been read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const listing = deferred();
    const hint = () => screen.queryByText("HDMI isn't connected. vorma records the system default output until it is.");
    await open({ systemAudioOutput: { id: 'hdmi', name: 'HDMI' } }, { audio_list_output_devices: listing.promise });
    expect([combo('Record system audio from').textContent, hint()]).toEqual(['HDMI', null]);
    await act(async () => listing.resolve(OUTPUTS));
    await act(flush);
    expect(hint()).toBeNull();
    cleanup();
    // A refused listing tells nothing about the saved output either.
    await open({ systemAudioOutput: { id: 'hdmi', name: 'HDMI' } }, { audio_list_output_devices: new Error('no pulse') });
    expect(hint()).toBeNull();
  });

  it('reads the devices again when the window regains focus and when show-all changes', async () => {
    const { page } = await open({ showAllAudioDevices: false });
    expect(page.callsOf('audio_list_input_devices')).toEqual([{ showAll: false }]);
    act(() => void window.dispatchEvent(new Event('focus')));
    await act(flush);
    expect(page.callsOf('audio_list_input_devices')).toHaveLength(2);
    expect(page.callsOf('audio_list_output_devices')).toHaveLength(2);
    page.rerender(<GeneralTab settings={{ showAllAudioDevices: true }} update={vi.fn()} reset={vi.fn()} />);
    await act(flush);
    expect(page.callsOf('audio_list_input_devices').at(-1)).toEqual({ showAll: true });
  });

  it('logs a failed listing and offers only the default', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open({}, { audio_list_input_devices: new Error('no pulse'), audio_list_output_devices: new Error('no pulse') });
    expect(log).toHaveBeenCalledWith('[MicrophoneGroup] failed to enumerate input devices:', expect.any(Error));
    expect(log).toHaveBeenCalledWith('[SystemAudioGroup] failed to list outputs:', expect.any(Error));
    fireEvent.click(combo('Always record from'));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['System default']);
  });
});

describe('UI scale', () => {
  const slider = () => screen.getByRole('slider', { name: 'UI scale' }) as HTMLInputElement;

  it.each([
    [112, '110'],
    [102.5, '100'],
  ])('names the effective scale of %s %% and sits on the step nearest it, %s %%', async (effective, step) => {
    await open({ uiScale: 110 }, { settings_get_effective_ui_scale: effective });
    expect(slider().value).toBe(step);
    expect(screen.getByText(`${effective}%. Adjusts the overall size of the interface.`)).toBeTruthy();
  });

  it('stays at 100 % when the effective scale cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open({}, { settings_get_effective_ui_scale: new Error('no window') });
    expect(slider().value).toBe('100');
  });

  it('follows a drag in its label and writes once, on release', async () => {
    const { update } = await open();
    fireEvent.pointerDown(slider());
    fireEvent.change(slider(), { target: { value: '125' } });
    fireEvent.change(slider(), { target: { value: '130' } });
    expect(screen.getByText('130%. Adjusts the overall size of the interface.')).toBeTruthy();
    expect(update).not.toHaveBeenCalled();
    fireEvent.pointerUp(slider());
    expect(update.mock.calls).toEqual([[{ uiScale: 130 }]]);
  });

  it('writes a keyboard change at once, and a drag still running when the tab goes away', async () => {
    const { page, update } = await open();
    fireEvent.change(slider(), { target: { value: '105' } });
    expect(update.mock.calls).toEqual([[{ uiScale: 105 }]]);
    fireEvent.pointerDown(slider());
    fireEvent.change(slider(), { target: { value: '90' } });
    page.unmount();
    expect(update.mock.calls).toEqual([[{ uiScale: 105 }], [{ uiScale: 90 }]]);
  });

  it('a cancelled pointer ends the drag without writing', async () => {
    const { update } = await open();
    fireEvent.pointerDown(slider());
    fireEvent.change(slider(), { target: { value: '140' } });
    fireEvent.pointerCancel(slider());
    expect(slider().value).toBe('100');
    expect(update).not.toHaveBeenCalled();
  });

  it('reads the effective scale again when the stored scale changes', async () => {
    const { page } = await open({ uiScale: 100 });
    page.rerender(<GeneralTab settings={{ uiScale: 120 }} update={vi.fn()} reset={vi.fn()} />);
    await act(flush);
    expect(page.callsOf('settings_get_effective_ui_scale')).toHaveLength(2);
  });
});
