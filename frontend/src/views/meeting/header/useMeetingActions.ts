// The header's meeting actions. Title changes show at once and roll back on
// failure; the others only log a failure, and the next `db:invalidated`
// brings the stored truth.
//
//   const actions = useMeetingActions({ meetingId, meeting, setMeeting, setHasAudio, onDeleted });
import { useCallback, useMemo } from 'react';
import { usePage } from '../../../windows/PageContext';
import type { Id, MeetingRow, Patch } from '../types';
import { optimisticUpdate } from './optimisticUpdate';
import { useTwoClickConfirm, type TwoClickConfirm } from '../../../components/shared/useTwoClickConfirm';

export type LockChannel = 'mic' | 'system';

export interface MeetingActionsInput {
  meetingId: Id;
  meeting: MeetingRow | null;
  setMeeting(patch: Patch<MeetingRow>): void;
  setHasAudio(value: boolean): void;
  onDeleted(): void;
}

export interface MeetingActions {
  deleteMeeting: TwoClickConfirm;
  openAudioFolder(): void;
  openMediaFolder(): void;
  deleteAudio(): void;
  toggleKeepAudio(): void;
  toggleLocked(channel: LockChannel): void;
  commitTitle(title: string): void;
}

const logFailure = (operation: string) => (error: unknown) =>
  console.error(`[MeetingView] ${operation} failed:`, error);

export function useMeetingActions({ meetingId, meeting, setMeeting, setHasAudio, onDeleted }: MeetingActionsInput): MeetingActions {
  const { bridge, core } = usePage();
  const db = bridge!.database;
  const audio = bridge!.audio;

  const deleteMeeting = useTwoClickConfirm(() => {
    db.deleteMeeting(meetingId).then(() => onDeleted(), logFailure('deleteMeeting'));
  });

  const commitTitle = useCallback(
    (title: string) => {
      const previous = meeting?.title ?? null;
      void optimisticUpdate({
        apply: () => setMeeting((m) => ({ ...m, title })),
        ipc: () => db.updateMeetingTitle(meetingId, title),
        rollback: () => setMeeting((m) => ({ ...m, title: previous })),
        errorTitle: "Couldn't save title",
        context: 'MeetingView updateMeetingTitle',
      });
    },
    [db, meetingId, meeting?.title, setMeeting],
  );

  const keepAudio = meeting?.keepAudio === true;
  const micLocked = meeting?.micLocked === true;
  const systemLocked = meeting?.systemLocked === true;
  const rest = useMemo(
    () => ({
      openAudioFolder: () => void audio.openFolder(meetingId).catch(logFailure('openAudioFolder')),
      openMediaFolder: () =>
        void core!.call('media_open_folder', { meetingId }).catch(logFailure('openMediaFolder')),
      deleteAudio: () =>
        void audio.deleteAudio(meetingId).then(() => setHasAudio(false), logFailure('deleteAudio')),
      toggleKeepAudio: () =>
        void db.setMeetingKeepAudio(meetingId, !keepAudio).catch(logFailure('toggleKeepAudio')),
      toggleLocked: (channel: LockChannel) =>
        void db
          .setMeetingChannelLocked(meetingId, channel, !(channel === 'mic' ? micLocked : systemLocked))
          .catch(logFailure('toggleLocked')),
    }),
    [audio, core, db, meetingId, keepAudio, micLocked, systemLocked, setHasAudio],
  );

  // The same object while its parts stay the same, so the header keeps its elements across live lines.
  return useMemo(() => ({ deleteMeeting, commitTitle, ...rest }), [deleteMeeting, commitTitle, rest]);
}
