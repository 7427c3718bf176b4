// The answers of speaker review: who a clip is, or that a print is wrong.
import type { Bridge } from '../../../../bridge';
import { addToast } from '../../../../stores/toastStore';

const log = (step: string) => (error: unknown) => console.error(`[identify] ${step}:`, error);

export function clipActions(bridge: Bridge) {
  const db = bridge.database;
  return {
    assignRunnerUp: (segmentId: string, speakerId: string, reviewed: boolean) =>
      void db.identifyUnassignedClip(segmentId, speakerId, reviewed).catch(log('assign runner-up failed')),
    identify: (segmentId: string, speakerId: string, reviewed: boolean) =>
      void db.identifyUnassignedClip(segmentId, speakerId, reviewed).catch(log('identify failed')),
    createAndIdentify: (label: string, segmentId: string, reviewed: boolean) =>
      void db.createSpeakerAndIdentifyClip(label, segmentId, reviewed).catch(log('create + identify failed')),
    dismiss: (segmentId: string, verdict: 'unknown' | 'mixed') => void db.dismissUnassignedClip(segmentId, verdict).catch(log('dismiss failed')),
  };
}

/** Resolves true when the answer went through; the toasts say what changed. */
export function printActions(bridge: Bridge) {
  const db = bridge.database;
  return {
    markReviewed: (speakerId: string, slot: number, label: string | null) =>
      db.markVoiceRefReviewed(speakerId, slot).then(
        () => {
          addToast('info', 'Voice print confirmed', `vorma will keep recognising ${label?.trim() || 'Unnamed voice'}.`);
          return true;
        },
        (error: unknown) => {
          console.error('[confirm print] mark reviewed failed:', error);
          return false;
        },
      ),
    del: (speakerId: string, slot: number) =>
      db.deleteVoiceReference(speakerId, slot).then(
        () => {
          addToast('info', 'Voice print removed', "vorma won't use that sample.");
          return true;
        },
        (error: unknown) => {
          console.error('[confirm print] delete failed:', error);
          return false;
        },
      ),
  };
}
