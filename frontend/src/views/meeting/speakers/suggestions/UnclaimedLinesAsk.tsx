// A locked channel's lines that match nobody: are they this person's?
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Button } from '../../../../components/shared';
import { isRecord, str } from '../../../../stores/backend';
import { meetingQueries } from '../../queries';
import { useSpeakersBridge } from '../useBridge';
import { unclaimedText } from './wording';

export interface UnclaimedQuestion {
  channel: string;
  speakerId: string;
  segmentIds: string[];
}

export function readUnclaimed(value: unknown): UnclaimedQuestion[] {
  return (Array.isArray(value) ? value : []).flatMap((q): UnclaimedQuestion[] => {
    if (!isRecord(q) || !str(q.channel) || !str(q.speakerId)) return [];
    const ids = Array.isArray(q.segmentIds) ? q.segmentIds.filter((s): s is string => typeof s === 'string') : [];
    return [{ channel: str(q.channel)!, speakerId: str(q.speakerId)!, segmentIds: ids }];
  });
}

export function useUnclaimedLines(meetingId: string): UnclaimedQuestion[] {
  const bridge = useSpeakersBridge();
  const { data } = useQuery(meetingQueries(bridge).unclaimedLines(meetingId));
  return readUnclaimed(data);
}

export function UnclaimedLinesAsk({ meetingId, question, name }: { meetingId: string; question: UnclaimedQuestion; name: string | null }) {
  const db = useSpeakersBridge().database;
  const [busy, setBusy] = useState(false);
  // The question leaves when the back end reports the change; until then it stays answered-in-flight.
  const answer = (send: () => Promise<unknown>) => {
    setBusy(true);
    send().catch((error: unknown) => {
      console.error('[UnclaimedLinesAsk] answer failed', error);
      setBusy(false);
    });
  };
  const { channel, speakerId, segmentIds } = question;
  return (
    <div className="mx-2 mb-1 rounded-md bg-warn/10 px-2 py-1.5 text-xs text-ink-2">
      <p>{unclaimedText(segmentIds.length, name)}</p>
      <div className="mt-1 flex gap-1.5">
        <Button size="sm" kind="soft" disabled={busy} onClick={() => answer(() => db.confirmUnclaimedLines(meetingId, channel, speakerId, segmentIds))}>
          Yes
        </Button>
        <Button size="sm" kind="ghost" disabled={busy} onClick={() => answer(() => db.dismissUnclaimedLines(meetingId, channel, speakerId))}>
          No
        </Button>
      </div>
    </div>
  );
}
