// Adding people to a meeting's channel and removing them from its call: the
// roster changes at once and goes back when the back end refuses.
import { useMemo } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../../../bridge/pending';
import { addToast } from '../../../../stores/toastStore';
import { isRecord, str } from '../../../../stores/backend';
import type { Patch, RosterSpeaker } from '../../types';
import type { Channel } from '../channels';
import type { KnownSpeaker } from '../queries';
import { useSpeakersBridge } from '../useBridge';
import { patchChannel } from './participants';

export interface SpeakerActionsInput {
  meetingId: string;
  allSpeakers: readonly KnownSpeaker[];
  roster: readonly RosterSpeaker[];
  setRoster(patch: Patch<RosterSpeaker[]>): void;
}

const TAG = '[useMeetingSpeakerActions]';

export function useMeetingSpeakerActions({ meetingId, allSpeakers, roster, setRoster }: SpeakerActionsInput) {
  const db = useSpeakersBridge().database;
  const client = useQueryClient();
  return useMemo(() => {
    const bind = (person: RosterSpeaker, channel: Channel, onRollback?: () => void) => {
      const added = !roster.some((s) => s.id === person.id);
      if (added) setRoster((r) => (r.some((s) => s.id === person.id) ? r : [...r, person]));
      const previous = patchChannel(client, meetingId, person.id, channel);
      db.setMeetingParticipantChannel(meetingId, person.id, channel).catch(() => {
        if (added) setRoster((r) => r.filter((s) => s.id !== person.id));
        patchChannel(client, meetingId, person.id, previous?.channel ?? null);
        onRollback?.();
        addToast('error', "Couldn't add speaker to meeting");
      });
    };
    return {
      addExisting(speakerId: string, channel: Channel) {
        const known = allSpeakers.find((s) => s.id === speakerId);
        bind(known ? { ...known } : { id: speakerId, label: null, color: null }, channel);
      },
      addNew(name: string, channel: Channel) {
        const failed = (error: unknown) => {
          console.error(`${TAG} createSpeaker failed:`, error);
          addToast('error', "Couldn't create speaker", errorText(error) || "The speaker couldn't be saved.");
        };
        db.createSpeaker(name).then(
          (created) => {
            const id = isRecord(created) ? str(created.id) : null;
            if (!id) return failed('');
            const color = isRecord(created) && (typeof created.color === 'number' || typeof created.color === 'string') ? created.color : null;
            bind({ id, label: isRecord(created) ? (str(created.label) ?? name) : name, color }, channel, () => {
              db.deleteSpeaker(id, null).catch((error: unknown) => console.error(`${TAG} rollback deleteSpeaker failed:`, error));
            });
          },
          failed,
        );
      },
      remove(speakerId: string) {
        const previous = [...roster];
        setRoster((r) => r.filter((s) => s.id !== speakerId));
        db.bulkUnassignSpeakerSegments(meetingId, speakerId).catch(() => {
          setRoster(previous);
          addToast('error', "Couldn't remove speaker from call");
        });
      },
    };
  }, [db, client, meetingId, allSpeakers, roster, setRoster]);
}

export type MeetingSpeakerActions = ReturnType<typeof useMeetingSpeakerActions>;
