// The updater store: the staged update, if any, and the two ways to install it.
//   const version = useUpdaterStore((s) => s.updateVersion)

import { create } from 'zustand';
import { isRecord, listenQuietly, singleStart, str, type Backend } from './backend';

export interface UpdaterStore {
  updateVersion: string | null;
  downloaded: boolean;
  canInstallSilently: boolean;
  installUpdate(): void;
  downloadAndInstall(): void;
}

let backend: Backend | null = null;

function send(command: string) {
  backend?.invoke(command).catch((error: unknown) => console.error(`[updater] ${command} failed:`, error));
}

export const useUpdaterStore = create<UpdaterStore>()(() => ({
  updateVersion: null,
  downloaded: false,
  canInstallSilently: true,
  installUpdate: () => send('updater_install'),
  downloadAndInstall: () => send('updater_download_and_install'),
}));

const start = singleStart('initUpdaterStore');

export function initUpdaterStore(b: Backend): void {
  start();
  backend = b;
  void listenQuietly(b, 'updater:update-staged', (p) => {
    if (!isRecord(p)) return;
    useUpdaterStore.setState({
      updateVersion: str(p.version),
      downloaded: p.downloaded === true,
      canInstallSilently: p.canInstallSilently !== false,
    });
  });
}
