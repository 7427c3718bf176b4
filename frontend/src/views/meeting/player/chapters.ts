// Regenerating the meeting's chapters (the header's menu starts it): one run
// at a time per view; the refetched chapters arrive through `db:invalidated`.
//
//   const { regenerate, isRegenerating } = useChaptersRegeneration(meetingId);
import { useCallback, useRef, useState } from 'react';
import { errorText } from '../../../bridge/pending';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';

export function useChaptersRegeneration(meetingId: Id): { regenerate(): void; isRegenerating: boolean } {
  const { bridge } = usePage();
  const [running, setRunning] = useState<Id | null>(null);
  const inFlight = useRef(false);

  const regenerate = useCallback(() => {
    if (!bridge || !meetingId || inFlight.current) return;
    inFlight.current = true;
    setRunning(meetingId);
    bridge.llm
      .regenerateChapters(meetingId)
      .then(
        (stored) => {
          if (stored) addToast('success', 'Chapters regenerated', 'Fresh chapters from the transcript.');
        },
        (error: unknown) => addToast('error', "Couldn't regenerate chapters", errorText(error)),
      )
      .finally(() => {
        inFlight.current = false;
        setRunning(null);
      });
  }, [bridge, meetingId]);

  return { regenerate, isRegenerating: running !== null && running === meetingId };
}
