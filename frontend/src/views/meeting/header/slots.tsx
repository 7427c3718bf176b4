// Places in the header kept for controls that come with later work: the
// export and send-to menus and the meeting settings popover. Each draws
// nothing yet, so the header's order stays as it will be.
import type { Id } from '../types';

export function ExportMenuSlot(_props: { meetingId: Id }) {
  return null;
}

export function SendToMenuSlot(_props: { meetingId: Id }) {
  return null;
}

export function MeetingSettingsSlot(_props: { meetingId: Id; isLive: boolean; ended: boolean }) {
  return null;
}
