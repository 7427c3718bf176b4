// The transcript notes of the meeting as both panes use them: changed on
// screen at once, sent without waiting, replaced by the next fetch.
import type { Id, NoteRecord } from '../types';

export interface NumberedNote {
  note: NoteRecord;
  number: number;
}

/** What a pane hands its rows for the notes shown on them. */
export interface PaneNotes {
  notes: NoteRecord[];
  numbered: NumberedNote[];
  handleNoteUpdate(id: Id, text: string): void;
  handleNoteDelete(id: Id): void;
  createReplyNote(segmentId: Id, startTime: number): NoteRecord;
  autoEditNoteId: Id | null;
  clearAutoEdit(): void;
  meetingStart: number | null;
  onOpenInNotes(noteId: Id): void;
}

export function useNotes(_meetingId: Id): Omit<PaneNotes, 'numbered' | 'meetingStart' | 'onOpenInNotes'> {
  return {
    notes: [],
    handleNoteUpdate: () => {},
    handleNoteDelete: () => {},
    createReplyNote: (segmentId, startTime) => ({
      id: '', meetingId: '', segmentId, text: '', startTime, createdAt: 0, updatedAt: 0,
    }),
    autoEditNoteId: null,
    clearAutoEdit: () => {},
  };
}
