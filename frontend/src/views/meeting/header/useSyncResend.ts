// "Send to your other computers": offered while sync is available and on,
// for an ended meeting; reports in a toast either way.
import { useQuery } from '@tanstack/react-query';
import { FEATURES } from '../../../boot/features';
import { queryKeys } from '../../../query/keys';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';

export const SYNC_FAILED = 'Something went wrong with sync. Try again.';

export function syncFailureBody(error: unknown): string {
  if (typeof error === 'string' && error.trim() !== '') return error;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message.trim() !== '') return message;
  return SYNC_FAILED;
}

/** Whether sync can send meetings now. */
export function useSyncOn(): boolean {
  const { bridge, queries } = usePage();
  const sync = bridge!.sync;
  const available = useQuery(
    queries?.syncAvailable ?? {
      queryKey: queryKeys.syncAvailable,
      queryFn: () => sync.available().then((v) => v === true, () => false),
      enabled: FEATURES.sync,
      staleTime: Infinity,
      gcTime: Infinity,
    },
  );
  const status = useQuery({
    queryKey: queryKeys.syncStatus,
    queryFn: () => sync.status(),
    enabled: available.data === true,
  });
  const state = (status.data as { state?: unknown } | undefined)?.state;
  return available.data === true && status.data !== undefined && state !== 'off' && state !== 'disabled';
}

export function resendMeeting(sync: { resendMeeting(meetingId: Id): Promise<unknown> }, meetingId: Id): void {
  sync.resendMeeting(meetingId).then(
    () => addToast('success', 'Sending to your other computers', ''),
    (error: unknown) => addToast('error', "Couldn't send", syncFailureBody(error)),
  );
}
