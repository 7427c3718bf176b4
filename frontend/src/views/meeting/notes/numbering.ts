// Numbers the meeting's transcript notes in timeline order, for the markers
// on lines and the notes tab's list.
import type { Id } from '../types';
import type { TimelineItem } from '../transcript/layout';
import type { NumberedNote } from './useNotes';

export interface NoteNumbering {
  byLine: Map<Id, NumberedNote[]>;
  list: NumberedNote[];
}

export function numberNotes(_items: readonly TimelineItem[]): NoteNumbering {
  return { byLine: new Map(), list: [] };
}
