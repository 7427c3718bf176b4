// Whether a language-model run of the meeting is streaming now (the summary
// and actions tabs' activity dots, the actions tab's placeholder rows).
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';
import { meetingOf } from './llmEvents';

export function useLlmStreaming(meetingId: Id): boolean {
  const { bridge } = usePage();
  const [streaming, setStreaming] = useState(false);
  useEffect(() => {
    setStreaming(false);
    if (!bridge) return;
    const llm = bridge.llm;
    let alive = true;
    // A run that ended before the in-flight answer arrived must not light up again.
    let finished = false;
    const mine = (p: unknown) => meetingOf(p) === meetingId;
    const start = (p: unknown) => {
      if (!mine(p)) return;
      finished = false;
      setStreaming(true);
    };
    const end = (p: unknown) => {
      if (!mine(p)) return;
      finished = true;
      setStreaming(false);
    };
    const stops = [
      llm.onStarted(start),
      llm.onAutoSummarizeStarted(start),
      llm.onToken((p) => {
        if (mine(p) && !finished) setStreaming(true);
      }),
      llm.onComplete(end),
      llm.onError(end),
      llm.onCancelled(end),
      llm.onAutoSummarizeSkipped(end),
    ];
    llm.getInFlightContent(meetingId).then(
      (content) => {
        if (alive && content != null && !finished) setStreaming(true);
      },
      (error: unknown) => console.warn('[useLlmStreaming] getInFlightContent failed', error),
    );
    return () => {
      alive = false;
      for (const stop of stops) stop();
    };
  }, [bridge, meetingId]);
  return streaming;
}
