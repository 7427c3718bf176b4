// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from './testing/fakeBackend';

afterEach(() => vi.restoreAllMocks());

describe('settings store', () => {
  async function fresh(answers: Record<string, unknown>) {
    vi.resetModules();
    const settings = await import('./settingsStore');
    const toasts = await import('./toastStore');
    const backend = fakeBackend(answers);
    settings.initSettingsStore(backend);
    await settle();
    return { backend, settings, store: () => settings.useSettingsStore.getState(), toasts: () => toasts.useToastStore.getState().toasts };
  }

  it('loads once and then follows settings:changed only', async () => {
    const { backend, store } = await fresh({ settings_get: { sidebarMode: 'open' }, settings_set: { sidebarMode: 'closed' } });
    expect(store().settings).toEqual({ sidebarMode: 'open' });
    store().update({ sidebarMode: 'closed' });
    await settle();
    expect(backend.calls.at(-1)).toEqual({ command: 'settings_set', args: { partial: { sidebarMode: 'closed' } } });
    expect(store().settings).toEqual({ sidebarMode: 'open' });
    backend.emit('settings:changed', { sidebarMode: 'hover' });
    expect(store().settings).toEqual({ sidebarMode: 'hover' });
  });

  it('logs failed writes and shows the persist-failure toast', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { backend, store, toasts } = await fresh({ settings_get: new Error('down'), settings_reset: new Error('nope') });
    expect(store().settings).toBeNull();
    store().reset();
    await settle();
    expect(error).toHaveBeenCalledWith('[settings] settings_reset failed:', expect.any(Error));
    const failure = 'write /home/ann/.local/share/vorma/settings.json: No space left on device';
    backend.emit('settings:persist-failed', failure);
    expect(error).toHaveBeenCalledWith('[settings] save failed:', failure);
    expect(toasts()).toMatchObject([
      {
        level: 'error',
        title: "Couldn't save your setting",
        message: 'Something went wrong saving that change. Check disk space and folder permissions, or see the log for details.',
      },
    ]);
  });

  it('says what a refusal says and gives the disk advice only for a failed write', async () => {
    const { problemText } = await import('./settingsStore');
    const advice =
      'Something went wrong saving that change. Check disk space and folder permissions, or see the log for details.';
    const refusal = 'notifications.displayDurationMs=100 is out of range (expected 2000 to 15000); settings unchanged';
    const notice = "Changes to your LLM settings can't be saved on this launch. They apply for this session only and will be lost when vorma restarts.";
    const cases: [unknown, string][] = [
      ['write /data/settings.json: Permission denied', advice],
      ['create_dir_all(/data): Read-only file system', advice],
      ['serialize settings: number is not finite', advice],
      [refusal, refusal],
      ['asrModelVersion=x is not a known value (expected one of: v2, fast, v3); settings unchanged', 'asrModelVersion=x is not a known value (expected one of: v2, fast, v3); settings unchanged'],
      [notice, notice],
      ['', advice],
      [null, advice],
    ];
    for (const [payload, shown] of cases) expect(problemText(payload), String(payload)).toBe(shown);
  });

  it('refuses a second start', async () => {
    const { settings, backend } = await fresh({ settings_get: {} });
    expect(() => settings.initSettingsStore(backend)).toThrow(/^initSettingsStore\(\) was called twice/);
  });
});

describe('updater and focus mode', () => {
  it('takes the staged update from its event', async () => {
    vi.resetModules();
    const { initUpdaterStore, useUpdaterStore } = await import('./updaterStore');
    const backend = fakeBackend();
    initUpdaterStore(backend);
    await settle();
    expect(useUpdaterStore.getState()).toMatchObject({ updateVersion: null, downloaded: false, canInstallSilently: true });
    backend.emit('updater:update-staged', { version: '1.19.0', downloaded: true, canInstallSilently: false });
    expect(useUpdaterStore.getState()).toMatchObject({ updateVersion: '1.19.0', downloaded: true, canInstallSilently: false });
    useUpdaterStore.getState().downloadAndInstall();
    expect(backend.calls.at(-1)?.command).toBe('updater_download_and_install');
  });

  it('toggles and exits focus mode', async () => {
    const { useFocusModeStore } = await import('./focusModeStore');
    useFocusModeStore.getState().toggle();
    expect(useFocusModeStore.getState().active).toBe(true);
    useFocusModeStore.getState().exit();
    expect(useFocusModeStore.getState().active).toBe(false);
  });
});
