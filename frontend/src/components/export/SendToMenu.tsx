// A finished meeting's send-to menu: runs one of the user's usable
// post-meeting actions now.
//
//   <SendToMenu meetingId={meeting.id} />
import type { Id } from '../../query/keys';

export function SendToMenu(_props: { meetingId: Id; disabled?: boolean }) {
  return null;
}
