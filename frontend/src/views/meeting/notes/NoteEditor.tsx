// One transcript note's plain text, edited in place.
import type { NoteRecord } from '../types';
import type { PaneNotes } from './useNotes';

export function NoteEditor(_props: { note: NoteRecord; notes: PaneNotes }) {
  return null;
}
