// The actions tab: suggested, open and done action points of the meeting.
import type { Id } from '../types';

export function ActionsTab(_props: { meetingId: Id }) {
  return null;
}
