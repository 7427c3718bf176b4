// A finished meeting's export menu: copy its document, or save it as
// Markdown or PDF with the chosen template.
//
//   <ExportMenu meetingId={meeting.id} />
import type { Id } from '../../query/keys';

export function ExportMenu(_props: { meetingId: Id; disabled?: boolean }) {
  return null;
}
