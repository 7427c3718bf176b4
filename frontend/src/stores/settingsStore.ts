// The settings store: the settings document, or null until it has loaded. It
// changes only through `settings:changed`; `update` and `reset` just ask.
//   const mode = useSettingsStore((s) => s.settings?.sidebarMode)

import { create } from 'zustand';
import { isRecord, listenQuietly, singleStart, type Backend } from './backend';
import { addToast } from './toastStore';

export type Settings = Record<string, unknown>;

export interface SettingsStore {
  settings: Settings | null;
  update(partial: Settings): void;
  reset(): void;
}

let backend: Backend | null = null;

const WRITE_FAILED =
  'Something went wrong saving that change. Check disk space and folder permissions, or see the log for details.';

// What the toast says for one settings problem. A settings.json that could not
// be written comes as the file system's own text ("write <path>: <cause>",
// "create_dir_all(<folder>): <cause>", "serialize settings: <cause>") and gets
// the advice; a refused value or a change that can't be kept on this launch
// comes as its own sentence, which is shown as it stands.
export function problemText(payload: unknown): string {
  if (typeof payload !== 'string' || payload.trim() === '') return WRITE_FAILED;
  const writeFailed = ['write ', 'create_dir_all(', 'serialize settings: '].some((form) => payload.startsWith(form));
  return writeFailed ? WRITE_FAILED : payload;
}

function send(command: string, args?: Record<string, unknown>) {
  if (!backend) {
    console.error(`[settings] ${command} before the store was started`);
    return;
  }
  backend.invoke(command, args).catch((error: unknown) => console.error(`[settings] ${command} failed:`, error));
}

export const useSettingsStore = create<SettingsStore>()(() => ({
  settings: null,
  update: (partial) => send('settings_set', { partial }),
  reset: () => send('settings_reset'),
}));

const start = singleStart('initSettingsStore');

export function initSettingsStore(b: Backend): void {
  start();
  backend = b;
  // An event that arrives before the first read is newer than its answer.
  let changedSeen = false;
  void listenQuietly(b, 'settings:changed', (p) => {
    if (!isRecord(p)) return;
    changedSeen = true;
    useSettingsStore.setState({ settings: p });
  });
  void listenQuietly(b, 'settings:persist-failed', (p) => {
    console.error('[settings] save failed:', p);
    addToast('error', "Couldn't save your setting", problemText(p));
  });
  b.invoke('settings_get')
    .then((s) => {
      if (isRecord(s) && !changedSeen) useSettingsStore.setState({ settings: s });
    })
    .catch((error: unknown) => console.error('[settings] settings_get failed:', error));
}
