// The notes numbered over a transcript's timeline: what `numberNotes` gives and
// the transcript layouts take, kept apart so neither imports the other back.
import type { Id } from '../types';
import type { NumberedNote } from './useNotes';

export interface NoteNumbering {
  byLine: Map<Id, NumberedNote[]>;
  list: NumberedNote[];
}
