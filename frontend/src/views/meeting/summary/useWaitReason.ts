// Why the meeting's summary waits because of a call or a schedule, or null.
// A wait behind another summary is the summary tab's own business and is
// reported as null here.
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';
import { field, meetingOf, readReason, type WaitReason } from './llmEvents';

export function useWaitReason(meetingId: Id): Exclude<WaitReason, 'summary'> | null {
  const { bridge } = usePage();
  const [reason, setReason] = useState<WaitReason | null>(null);
  useEffect(() => {
    setReason(null);
    if (!bridge) return;
    const llm = bridge.llm;
    let alive = true;
    let asked = 0;
    const ask = () => {
      const ticket = ++asked;
      llm.isSummaryQueued(meetingId).then(
        (value) => {
          if (alive && ticket === asked) setReason(readReason(value));
        },
        (error: unknown) => console.warn('[useWaitReason] isSummaryQueued failed', error),
      );
    };
    const askIfMine = (p: unknown) => {
      if (meetingOf(p) === meetingId) ask();
    };
    const stops = [
      llm.onStarted(askIfMine),
      llm.onAutoSummarizeStarted(askIfMine),
      llm.onComplete(askIfMine),
      llm.onError(askIfMine),
      llm.onCancelled(askIfMine),
      llm.onAutoSummarizeSkipped(askIfMine),
      llm.onSummaryQueued((p) => {
        if (meetingOf(p) !== meetingId) return;
        asked++; // an answer still on its way is older than this notice
        setReason(readReason(field(p, 'reason')));
      }),
    ];
    ask();
    return () => {
      alive = false;
      for (const stop of stops) stop();
    };
  }, [bridge, meetingId]);
  return reason === 'summary' ? null : reason;
}
