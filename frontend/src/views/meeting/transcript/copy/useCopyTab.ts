// The toolbar's copy: the tab's text to the clipboard, a check mark for two
// seconds after, an info toast when there is nothing yet. Clipboard failures
// stay silent.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useFlash } from '../../../../components/shared/hooks';
import { writeClipboard } from '../../../../components/shared/clipboard';
import { addToast } from '../../../../stores/toastStore';
import { meetingQueries } from '../../queries';
import { useMeetingDetailContext } from '../../detail/MeetingDetailContext';
import { useOptionalBridge } from '../pane/useBridge';
import { tabCopyText, type CopyTab } from './copyText';

export const COPIED_MS = 2000;

export function useCopyTab(): { copied: boolean; copy(tab: CopyTab): void } {
  const bridge = useOptionalBridge();
  const client = useQueryClient();
  const { meetingId, meeting, humanNotesRef } = useMeetingDetailContext();
  const copied = useFlash(COPIED_MS);

  const copy = useCallback(
    (tab: CopyTab) => {
      const summary = () =>
        bridge ? client.fetchQuery(meetingQueries(bridge).summary(meetingId)) : Promise.resolve(null);
      tabCopyText(tab, { bridge, meetingId, title: meeting?.title, summary, notes: () => humanNotesRef.current })
        .then(async (text) => {
          if (text === null) {
            addToast('info', 'Nothing to copy yet', '');
            return;
          }
          await writeClipboard(text);
          copied.raise();
        })
        .catch(() => {});
    },
    [bridge, client, meetingId, meeting?.title, humanNotesRef, copied.raise],
  );
  return { copied: copied.on, copy };
}
