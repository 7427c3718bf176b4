// The meeting's clips to learn voices from and voice prints to confirm.
import type { Id } from '../../types';

export function SpeakerReviewSection(_props: { meetingId: Id }) {
  return null;
}
