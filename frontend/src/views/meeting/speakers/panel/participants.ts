// The meeting's participant channels as the panel reads and patches them.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { queryKeys } from '../../../../query/keys';
import { isRecord, str } from '../../../../stores/backend';
import { meetingQueries } from '../../queries';
import type { Channel } from '../channels';
import { useSpeakersBridge } from '../useBridge';

export function channelMap(value: unknown): Map<string, Channel> {
  const map = new Map<string, Channel>();
  for (const e of Array.isArray(value) ? value : []) {
    if (!isRecord(e)) continue;
    const id = str(e.speakerId);
    if (id && (e.channel === 'mic' || e.channel === 'system')) map.set(id, e.channel);
  }
  return map;
}

export function useParticipantChannels(meetingId: string): Map<string, Channel> {
  const bridge = useSpeakersBridge();
  const { data } = useQuery(meetingQueries(bridge).participants(meetingId));
  return useMemo(() => channelMap(data), [data]);
}

type Entry = { speakerId: string; channel: string | null };

/** Sets one speaker's cached channel (null removes it); returns the entry it replaced. */
export function patchChannel(client: QueryClient, meetingId: string, speakerId: string, channel: string | null): Entry | null {
  const key = queryKeys.participants(meetingId);
  const list = (client.getQueryData<unknown>(key) as Entry[] | undefined) ?? [];
  const rows = Array.isArray(list) ? list : [];
  const previous = rows.find((e) => isRecord(e) && e.speakerId === speakerId) ?? null;
  const rest = rows.filter((e) => !(isRecord(e) && e.speakerId === speakerId));
  client.setQueryData(key, channel === null ? rest : [...rest, { speakerId, channel }]);
  return previous;
}

