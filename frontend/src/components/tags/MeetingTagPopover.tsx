// A meeting's tags as a checklist anchored to its row: every tag, the
// meeting's own ticked, toggling adds or removes at once.
//
//   <MeetingTagPopover meetingId={id} anchor={rowRef} open={open} onClose={close} />
import type { RefObject } from 'react';
import type { Id } from '../../query/keys';

export interface MeetingTagPopoverProps {
  meetingId: Id;
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  onClose(): void;
}

export function MeetingTagPopover(_props: MeetingTagPopoverProps) {
  return null;
}
