// `window.engine`: recording sessions, imports and the models' readiness.
import type { BridgeCore, Listener } from './core';

export type Id = string;

export function engineNamespace(b: BridgeCore) {
  return {
    startSession: (resumeMeetingId?: Id | null) =>
      b.fire('engine_start_session', { resumeMeetingId }),
    startSessionForScheduled: (scheduledMeetingId: Id) =>
      b.fire('engine_start_session', { scheduledMeetingId }),
    startSessionFresh: () => b.fire('engine_start_session', { fresh: true }),
    recordPreflight: () => b.call('engine_record_preflight'),
    stopSession: () => b.fire('engine_stop_session'),
    cancelPending: () => b.fire('recording_cancel_pending'),
    setMuted: (source: string, muted: boolean) => b.fire('engine_set_muted', { source, muted }),
    // Only a non-empty choice is imported: a cancelled dialog imports nothing.
    pickAndImportFiles(): void {
      b.call<string[] | null>('engine_pick_import_files')
        .then((paths) => {
          if (Array.isArray(paths) && paths.length > 0) return b.call('engine_import_paths', { paths });
          return undefined;
        })
        .catch((error: unknown) => console.error('[bridge] pickAndImportFiles failed:', error));
    },
    pickAndImportFolder(): void {
      b.call<string | null>('engine_pick_import_folder')
        .then((folder) => {
          if (typeof folder === 'string' && folder !== '')
            return b.call('engine_import_paths', { paths: [folder] });
          return undefined;
        })
        .catch((error: unknown) => console.error('[bridge] pickAndImportFolder failed:', error));
    },
    cancelImportBatch: () => b.fire('engine_cancel_import_batch'),
    removeQueuedImport: (id: Id) => b.fire('engine_remove_queued_import', { id }),
    retryImport: (id: Id) => b.call('engine_retry_import', { id }),
    getImportBatch: () => b.call('engine_get_import_batch'),
    onEvent: (cb: Listener) => b.listen('engine:event', cb),
    getModelsReady: () => b.call('engine_get_models_ready'),
    getModelStatuses: () => b.call('engine_get_model_statuses'),
    getPendingRecordingMeeting: () => b.call('get_pending_recording_meeting'),
    setLink: (generation: number, app: unknown) => b.call('recording_set_link', { generation, app }),
    setMic: (generation: number, device: unknown) => b.call('recording_set_mic', { generation, device }),
    setSystemOutput: (generation: number, output: unknown) =>
      b.call('recording_set_system_output', { generation, output }),
    downloadAlternateAsr: (version: string) => b.call('download_alternate_asr', { version }),
  };
}
