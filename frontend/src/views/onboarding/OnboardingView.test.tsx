import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { flush, refusal, renderInPage, type Answers } from '../meeting/testing/meetingPage';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { useToastStore } from '../../stores/toastStore';
import { OnboardingView } from './OnboardingView';

const GRANTED = { microphone: 'authorized', systemAudio: 'unmanaged' };

const base: Answers = {
  permissions_get_engine_status: GRANTED,
  db_get_user_speaker: null,
  settings_onboarding_summary_options: [
    { provider: 'ollama', readiness: 'ready', model: 'llama3.2', models: ['llama3.2'] },
    { provider: 'claudeCli', readiness: 'notInstalled' },
    { provider: 'codex', readiness: 'ready' },
  ],
  device_capabilities_get: { recommendFastAsr: true, localLlm: { available: true } },
  call_apps_list: { overall: 'ask' },
  call_apps_apply: null,
  onboarding_select_language: null,
  settings_set_onboarding_summarization: null,
  db_upsert_user_speaker: null,
};

let update: ReturnType<typeof vi.fn>;

beforeEach(() => {
  update = vi.fn();
  useSettingsStore.setState({ settings: { asrModelVersion: 'v3', llm: { profiles: [], summaryProfileId: null } }, update });
});
afterEach(() => {
  cleanup();
  useSettingsStore.setState({ settings: null });
  useToastStore.setState({ toasts: [] });
});

async function open(answers: Answers = {}, settings?: Settings, missing: string[] = []) {
  if (settings) useSettingsStore.setState({ settings });
  const all: Answers = { ...base, ...answers };
  for (const cmd of missing) delete all[cmd];
  const page = renderInPage(<OnboardingView />, all);
  await act(flush);
  return page;
}

const button = (name: string) => screen.getByRole('button', { name });
const press = async (name: string) => {
  fireEvent.click(button(name));
  await act(flush);
};
const activeStep = () => document.querySelector('[data-state="active"]')?.getAttribute('data-testid');

describe('onboarding view', () => {
  it('stays blank until the permission check answers', async () => {
    const page = renderInPage(<OnboardingView />, { ...base, permissions_get_engine_status: new Promise(() => {}) });
    await act(flush);
    expect(page.getByTestId('onboarding-view').dataset.loading).toBe('true');
  });

  it('shows a failed permission check as the shared error state and still lets the user skip', async () => {
    // Neither command is in this build yet: both answer with its refusal.
    const fresh = await open({}, undefined, ['permissions_get_engine_status', 'settings_set_onboarding_summarization']);
    expect(fresh.getByTestId('error-state').dataset.pending).toBe('true');
    expect(button('Continue')).toHaveProperty('disabled', true);
    await press('Skip setup');
    expect(fresh.callsOf('ping_onboarding')).toEqual([{ step: 'permissions' }]);
    expect(fresh.callsOf('settings_set_onboarding_summarization')).toEqual([{ pick: { kind: 'skip' }, completeOnboarding: true }]);
    expect(update).toHaveBeenCalledWith({ onboardingCompleted: true });
  });

  it('keeps Continue disabled until both permissions count as granted', async () => {
    const page = await open({ permissions_get_engine_status: { microphone: 'authorized', systemAudio: 'denied' } });
    expect(button('Continue')).toHaveProperty('disabled', true);
    expect(screen.getByText('Open settings')).toBeTruthy();
    expect(screen.queryByText('Skip setup')).toBeNull();
    act(() => page.emit('engine:event', { type: 'permissionsStatus', microphone: 'authorized', systemAudio: 'unmanaged' }));
    expect(button('Continue')).toHaveProperty('disabled', false);
  });

  it('tells the user, naming what was asked for, when a settings page does not open', async () => {
    const page = await open({
      permissions_get_engine_status: { microphone: 'denied', systemAudio: 'denied' },
      permissions_open_mic_settings: refusal('This desktop has no settings page for the microphone.'),
      permissions_open_system_audio_settings: refusal('This desktop has no settings page for system audio.'),
    });
    const [mic, systemAudio] = screen.getAllByText('Open settings');
    fireEvent.click(mic!);
    await act(flush);
    fireEvent.click(systemAudio!);
    await act(flush);
    expect(page.callsOf('permissions_open_mic_settings')).toHaveLength(1);
    expect(page.callsOf('permissions_open_system_audio_settings')).toHaveLength(1);
    expect(useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message])).toEqual([
      ['error', "Couldn't open the microphone settings", 'This desktop has no settings page for the microphone.'],
      ['error', "Couldn't open the system audio settings", 'This desktop has no settings page for system audio.'],
    ]);
  });

  it('runs through every step, saving each answer as it is left', async () => {
    const page = await open();
    await press('Continue');
    expect(activeStep()).toBe('onboarding-step-language');
    const language = within(screen.getByTestId('onboarding-step-language'));
    expect(language.getAllByRole('button').map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['English only', 'true'],
      ['A mix of languages', 'false'],
    ]);
    await press('Continue');
    expect(update).toHaveBeenCalledWith({ asrModelVersion: 'fast' });
    expect(page.callsOf('onboarding_select_language')).toEqual([{ version: 'fast' }]);

    expect(within(screen.getByTestId('onboarding-step-detection')).getByRole('button', { name: 'Ask first' }).getAttribute('aria-pressed')).toBe('true');
    await press('Automatically');
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'setEveryBehaviour', behaviour: 'record' }, linkGeneration: null }]);
    await press('Continue');

    expect(screen.getByText('Requires Claude Code')).toBeTruthy();
    fireEvent.click(document.querySelector('[data-choice="codex"]')!);
    await press('Continue');
    expect(page.callsOf('settings_set_onboarding_summarization')).toEqual([{ pick: { kind: 'provider', provider: 'codex' }, completeOnboarding: false }]);

    fireEvent.change(screen.getByLabelText('Your name'), { target: { value: 'Ana' } });

    // Back from the name step to the language step: Continue returns to the name step, and the same version is not sent again.
    fireEvent.click(within(screen.getByTestId('onboarding-step-language')).getByRole('button'));
    await act(flush);
    expect(activeStep()).toBe('onboarding-step-language');
    expect(page.callsOf('db_upsert_user_speaker')).toEqual([{ label: 'Ana' }]);
    await press('Continue');
    expect(activeStep()).toBe('onboarding-step-name');
    expect(page.callsOf('onboarding_select_language')).toHaveLength(1);
    await press('Continue');
    expect(activeStep()).toBe('onboarding-step-speakers');

    await press('Continue');
    expect(screen.getByText("You're all set, Ana.")).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Launch at login (recommended)' }));
    expect(update).toHaveBeenCalledWith({ launchAtLogin: true });
    await press('Get started');
    expect(page.callsOf('ping_onboarding')).toEqual([{ step: 'complete' }]);
    expect(update).toHaveBeenLastCalledWith({ onboardingCompleted: true });
  });

  it('skipping before the summaries step leaves completion to the back end and sets nothing else', async () => {
    const page = await open();
    await press('Continue');
    await press('Continue');
    update.mockClear();
    await press('Skip setup');
    expect(page.callsOf('ping_onboarding')).toEqual([{ step: 'detection' }]);
    expect(page.callsOf('settings_set_onboarding_summarization')).toEqual([{ pick: { kind: 'skip' }, completeOnboarding: true }]);
    expect(update).not.toHaveBeenCalled();
  });

  it('skipping on the name step saves the name and completes', async () => {
    const page = await open({ db_get_user_speaker: { id: 's1', label: 'You' } });
    for (let i = 0; i < 4; i++) await press('Continue');
    expect(activeStep()).toBe('onboarding-step-name');
    expect(screen.getByLabelText('Your name')).toHaveProperty('value', '');
    fireEvent.change(screen.getByLabelText('Your name'), { target: { value: '  Sam Lee ' } });
    await press('Skip setup');
    expect(page.callsOf('db_upsert_user_speaker')).toEqual([{ label: 'Sam Lee' }]);
    expect(page.callsOf('settings_set_onboarding_summarization').map((c) => c.completeOnboarding)).toEqual([false]);
    expect(update).toHaveBeenLastCalledWith({ onboardingCompleted: true });
  });

  it('holds the name to 60 characters, and a name of blanks saves nothing', async () => {
    const page = await open();
    for (let i = 0; i < 4; i++) await press('Continue');
    const field = screen.getByLabelText('Your name');
    fireEvent.change(field, { target: { value: 'x'.repeat(61) } });
    expect((field as HTMLInputElement).value).toHaveLength(60);
    fireEvent.change(field, { target: { value: '    ' } });
    await press('Continue');
    expect(page.callsOf('db_upsert_user_speaker')).toEqual([]);
    expect(within(screen.getByTestId('onboarding-step-name')).getByText('Not set')).toBeTruthy();
  });

  it('continues from the name field with Enter only when a name is typed', async () => {
    await open();
    for (let i = 0; i < 4; i++) await press('Continue');
    const field = screen.getByLabelText('Your name');
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(flush);
    expect(activeStep()).toBe('onboarding-step-name');
    fireEvent.change(field, { target: { value: 'Ana' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(flush);
    expect(activeStep()).toBe('onboarding-step-speakers');
  });

  it('still moves on when saving fails', async () => {
    await open({ onboarding_select_language: new Error('disk full') });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await press('Continue');
    await press('Continue');
    expect(activeStep()).toBe('onboarding-step-detection');
    expect(error).toHaveBeenCalledWith(expect.stringContaining('[OnboardingView]'), expect.anything());
    error.mockRestore();
  });

  it('checks again when the window regains focus', async () => {
    const page = await open({ permissions_recheck: null });
    expect(page.callsOf('settings_onboarding_summary_options')).toHaveLength(1);
    fireEvent.focus(window);
    await act(flush);
    expect(page.callsOf('permissions_recheck')).toHaveLength(1);
    expect(page.callsOf('settings_onboarding_summary_options')).toHaveLength(2);
  });

  it('reads "Checking…" on "Check again" until the options arrive', async () => {
    let answer: (v: unknown) => void = () => {};
    let asked = 0;
    await open({
      settings_onboarding_summary_options: () =>
        ++asked === 1 ? [{ provider: 'codex', readiness: 'timedOut' }] : new Promise((resolve) => (answer = resolve)),
    });
    for (let i = 0; i < 3; i++) await press('Continue');
    await press('Check again');
    expect(button('Checking…')).toHaveProperty('disabled', true);
    await act(async () => {
      answer([{ provider: 'codex', readiness: 'ready' }]);
      await flush();
    });
    expect(screen.queryByText('Checking…')).toBeNull();
    expect(screen.getByText("Runs on OpenAI's servers, through Codex.")).toBeTruthy();
  });

  it('keeps an uninstalled default provider picked and sends it', async () => {
    const page = await open({}, {
      asrModelVersion: 'v2',
      llm: { profiles: [{ id: 'p1', provider: 'claudeCli', name: 'Claude' }], summaryProfileId: 'p1' },
    });
    for (let i = 0; i < 3; i++) await press('Continue');
    expect(document.querySelector('[data-choice="claudeCli"]')?.getAttribute('aria-checked')).toBe('true');
    await press('Continue');
    expect(page.callsOf('settings_set_onboarding_summarization')).toEqual([{ pick: { kind: 'provider', provider: 'claudeCli' }, completeOnboarding: false }]);
    expect(page.callsOf('onboarding_select_language')).toEqual([{ version: 'fast' }]);
    expect(update).not.toHaveBeenCalledWith({ asrModelVersion: expect.anything() });
  });
});

describe('onboarding previews', () => {
  const media = (reduced: boolean) =>
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (query) =>
        ({ matches: query.includes('min-width') || (reduced && query.includes('reduced-motion')), addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList,
    );
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function detectionPreview() {
    await open();
    await press('Continue');
    await press('Continue');
    return screen.getByTestId('onboarding-preview');
  }

  it('shows the permissions of each source on the wide layout', async () => {
    media(false);
    await open({ permissions_get_engine_status: { microphone: 'denied', systemAudio: 'unknown' } });
    const preview = within(screen.getByTestId('onboarding-preview'));
    expect(preview.getAllByText('Blocked')).toHaveLength(2);
    expect(preview.getAllByText('Needs permission')).toHaveLength(2);
  });

  it('holds the card countdown at 0.3 with reduced motion', async () => {
    media(true);
    const preview = await detectionPreview();
    expect(within(preview).getByText('When a call starts, vorma asks you:')).toBeTruthy();
    expect(within(preview).getByTestId('preview-card').dataset.progress).toBe('0.3');
  });

  it('counts the card down over ten seconds', async () => {
    media(false);
    const preview = await detectionPreview();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    await press('Automatically');
    const card = () => within(screen.getByTestId('onboarding-preview')).getByTestId('preview-card');
    expect(card().dataset.progress).toBe('0');
    act(() => vi.advanceTimersByTime(5_000));
    expect(Number(card().dataset.progress)).toBeCloseTo(0.5);
    act(() => vi.advanceTimersByTime(6_000));
    expect(card().dataset.progress).toBe('1');
    expect(preview).toBeTruthy();
  });
});
