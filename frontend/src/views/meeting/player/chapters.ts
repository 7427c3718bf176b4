// Regenerating the meeting's chapters (the header's menu starts it).
import type { Id } from '../types';

export function useChaptersRegeneration(_meetingId: Id): { regenerate(): void; isRegenerating: boolean } {
  return { regenerate: () => {}, isRegenerating: false };
}
