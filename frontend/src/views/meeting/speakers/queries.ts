// The speaker views' own reads: everyone known, how close each voice is to
// this meeting's, and the meeting's voices to review.
import { queryOptions } from '@tanstack/react-query';
import type { Bridge } from '../../../bridge';
import { queryKeys } from '../../../query/keys';
import { isRecord, num, str } from '../../../stores/backend';

export interface KnownSpeaker {
  id: string;
  label: string | null;
  color: number | string | null;
}

export function readSpeakers(value: unknown): KnownSpeaker[] {
  return (Array.isArray(value) ? value : []).flatMap((s): KnownSpeaker[] => {
    if (!isRecord(s) || !str(s.id)) return [];
    const color = typeof s.color === 'number' || typeof s.color === 'string' ? s.color : null;
    return [{ id: str(s.id)!, label: str(s.label), color }];
  });
}

export function speakerQueries(bridge: Bridge) {
  const db = bridge.database;
  return {
    all: queryOptions({ queryKey: queryKeys.speakers, queryFn: async () => readSpeakers(await db.findSpeakers()) }),
    closeness: (meetingId: string) =>
      queryOptions({
        queryKey: queryKeys.transcriptCloseness(meetingId),
        queryFn: async () => {
          const answer = await db.copyCloseness(meetingId);
          const map = new Map<string, number>();
          for (const e of Array.isArray(answer) ? answer : []) {
            if (isRecord(e) && str(e.speakerId) && num(e.distance) !== null) map.set(str(e.speakerId)!, num(e.distance)!);
          }
          return map;
        },
      }),
    meetingVoices: (meetingId: string) =>
      queryOptions({ queryKey: queryKeys.meetingVoices(meetingId), queryFn: () => db.meetingVoices(meetingId) }),
  };
}
