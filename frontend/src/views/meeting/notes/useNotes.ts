// The transcript notes of the meeting as both panes use them: changed on
// screen at once, sent without waiting, replaced by the next fetch.
//
//   const notes = useNotes(meetingId);  notes.createReplyNote(line.id, line.startTime);
import { useCallback, useMemo, useRef, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { nowSeconds } from '../../../format/durations';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { Id, NoteRecord } from '../types';

export interface NumberedNote {
  note: NoteRecord;
  number: number;
  /** The line the note is shown on. */
  segmentId?: Id;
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

export function useNotes(meetingId: Id): Omit<PaneNotes, 'numbered' | 'meetingStart' | 'onOpenInNotes'> {
  const { bridge } = usePage();
  const { notes, setNotes } = useMeetingDetailContext();
  const [autoEditNoteId, setAutoEditNoteId] = useState<Id | null>(null);
  // The latest list, so that an update reads the note's anchor as it is now.
  const latest = useRef(notes);
  latest.current = notes;

  const handleNoteUpdate = useCallback(
    (id: Id, text: string) => {
      const note = latest.current.find((n) => n.id === id);
      bridge?.database
        .updateNote(id, text, note?.startTime ?? null, note?.segmentId ?? null)
        .catch((error: unknown) => console.error('[useNotes] failed to update note:', error));
      setNotes((list) => list.map((n) => (n.id === id ? { ...n, text } : n)));
    },
    [bridge, setNotes],
  );

  const handleNoteDelete = useCallback(
    (id: Id) => {
      setNotes((list) => list.filter((n) => n.id !== id));
      bridge?.database.deleteNote(id).catch((error: unknown) => console.error('[useNotes] failed to delete note:', error));
    },
    [bridge, setNotes],
  );

  const createReplyNote = useCallback(
    (segmentId: Id, startTime: number): NoteRecord => {
      const now = nowSeconds();
      const note: NoteRecord = {
        id: crypto.randomUUID(),
        meetingId,
        segmentId,
        text: '',
        startTime,
        createdAt: now,
        updatedAt: now,
        author: null,
      };
      setNotes((list) => [...list, note]);
      bridge?.database.insertNote(note).catch((error: unknown) => console.error('[useNotes] failed to insert reply note:', error));
      setAutoEditNoteId(note.id);
      return note;
    },
    [bridge, meetingId, setNotes],
  );

  const clearAutoEdit = useCallback(() => setAutoEditNoteId(null), []);

  return useMemo(
    () => ({ notes, handleNoteUpdate, handleNoteDelete, createReplyNote, autoEditNoteId, clearAutoEdit }),
    [notes, handleNoteUpdate, handleNoteDelete, createReplyNote, autoEditNoteId, clearAutoEdit],
  );
}
