// The notes tab (a lazily loaded chunk): the meeting notes editor and the
// list of transcript notes.
import type { Id } from '../types';

export interface NotesTabProps {
  meetingId: Id;
  /** The note "Open in notes" marked, for its 1600 ms highlight. */
  focusedNoteId: Id | null;
}

export function NotesTab(_props: NotesTabProps) {
  return null;
}
