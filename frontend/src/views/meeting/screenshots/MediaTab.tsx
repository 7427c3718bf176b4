// The media tab: the meeting's screenshots.
import type { Id } from '../types';

export function MediaTab(_props: { meetingId: Id; onViewInTranscript(screenshotId: Id): void }) {
  return null;
}
