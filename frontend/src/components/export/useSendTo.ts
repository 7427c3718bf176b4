// Runs one post-meeting action for a meeting now: "Exported" or "Sent" on
// success, the action's "… failed" toast otherwise. One action at a time.
//
//   const send = useSendTo(fileExport, meetingId, close);  send.run(action);
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Bridge } from '../../bridge';
import { errorText } from '../../bridge/pending';
import type { Id } from '../../query/keys';
import { addToast } from '../../stores/toastStore';
import type { SendableAction } from './postMeetingActions';

export interface SendTo {
  /** The action running now, or null. */
  runningId: Id | null;
  run(action: SendableAction): void;
}

export function useSendTo(fileExport: Bridge['fileExport'], meetingId: Id, onSent: () => void): SendTo {
  const [runningId, setRunningId] = useState<Id | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(
    (action: SendableAction) => {
      if (running.current) return;
      running.current = true;
      setRunningId(action.id);
      fileExport
        .runAction(meetingId, action.id)
        .then(
          () => {
            addToast('info', action.kind === 'folder' ? 'Exported' : 'Sent', action.name);
            if (mounted.current) onSent();
          },
          (error: unknown) => addToast('error', `${action.name} failed`, errorText(error)),
        )
        .finally(() => {
          running.current = false;
          if (mounted.current) setRunningId(null);
        });
    },
    [fileExport, meetingId, onSent],
  );

  return { runningId, run };
}
