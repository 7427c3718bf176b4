// Why the meeting's summary waits (a call or a schedule), or null.
import type { Id } from '../types';

export function useWaitReason(_meetingId: Id): string | null {
  return null;
}
