// The note "Open in Notes tab" marked: highlighted in the notes tab's list
// for 1600 ms, a new call restarting the time.
//
//   const [focusedNoteId, openInNotes] = useFocusedNote(() => setTab('notes'));
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Id } from '../types';

export const FOCUSED_NOTE_MS = 1600;

export function useFocusedNote(showNotesTab: () => void): [Id | null, (noteId: Id) => void] {
  const [focused, setFocused] = useState<Id | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useRef(showNotesTab);
  show.current = showNotesTab;
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const open = useCallback((noteId: Id) => {
    show.current();
    setFocused(noteId);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setFocused(null);
    }, FOCUSED_NOTE_MS);
  }, []);
  return [focused, open];
}
