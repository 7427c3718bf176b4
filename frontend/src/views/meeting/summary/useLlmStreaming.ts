// Whether a language-model run of the meeting is streaming now.
import type { Id } from '../types';

export function useLlmStreaming(_meetingId: Id): boolean {
  return false;
}
