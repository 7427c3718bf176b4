// The import entry points that the imports view and the command palette call:
// pick files or a folder and queue them, drop a queued file, cancel, run an
// interrupted import again.
//   const imports = importEntryPoints(bridge.engine); imports.importFiles()

import type { Bridge } from '../../bridge';
import { useEngineStore } from '../../stores/engineStore';
import { addToast } from '../../stores/toastStore';
import type { Id } from '../../query/keys';

type EngineBridge = Pick<
  Bridge['engine'],
  'pickAndImportFiles' | 'pickAndImportFolder' | 'removeQueuedImport' | 'cancelImportBatch' | 'retryImport'
>;

export interface ImportEntryPoints {
  /** The file picker, then the chosen files are queued (nothing when cancelled). */
  importFiles(): void;
  /** The folder picker, then the chosen folder is queued (nothing when cancelled). */
  importFolder(): void;
  removeQueued(id: Id): void;
  /** Stops the running import, or drops the waiting batch when none runs. */
  cancel(): void;
  /** Queues an interrupted import's file again; a refusal (the file is gone) is a notice. */
  retry(id: Id): void;
}

export function importEntryPoints(engine: EngineBridge | null | undefined): ImportEntryPoints {
  return {
    importFiles: () => engine?.pickAndImportFiles(),
    importFolder: () => engine?.pickAndImportFolder(),
    removeQueued: (id) => engine?.removeQueuedImport(id),
    cancel() {
      const store = useEngineStore.getState();
      if (store.importProgress !== null) store.stopSession();
      else engine?.cancelImportBatch();
    },
    retry(id) {
      engine?.retryImport(id).catch((error: unknown) =>
        addToast('error', "Couldn't retry the import", error instanceof Error ? error.message : String(error)),
      );
    },
  };
}
