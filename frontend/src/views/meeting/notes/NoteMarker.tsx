// The raised marker after a line's text that opens its notes in a popover.
import type { NumberedNote, PaneNotes } from './useNotes';

export function NoteMarker(_props: { numbered: NumberedNote[]; notes: PaneNotes; lineElement?: HTMLElement | null }) {
  return null;
}
