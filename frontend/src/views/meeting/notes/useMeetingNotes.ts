// The meeting notes editor's saving: each change is kept as the latest text
// (the toolbar's copy reads it) and stored 800 ms after the typing stops, at
// once when the editor is left or goes away. Stored notes that change from
// outside are adopted only while nothing typed is unsaved.
//
//   const notes = useMeetingNotes(meetingId, stored, adopt);  <Editor onChange={notes.change} onBlur={notes.flush} />
import { useCallback, useEffect, useRef } from 'react';
import { usePage } from '../../../windows/PageContext';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { Id } from '../types';

export const NOTES_SAVE_DELAY_MS = 800;

export function useMeetingNotes(meetingId: Id, stored: string, adopt: (text: string) => void) {
  const { bridge } = usePage();
  const { humanNotesRef, setMeeting } = useMeetingDetailContext();
  const latest = useRef(stored);
  const dirty = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The meeting the unsaved text belongs to (a switch must not save it to the next one).
  const typedFor = useRef(meetingId);
  const env = useRef({ bridge, meetingId, setMeeting });
  env.current = { bridge, meetingId, setMeeting };

  const save = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    if (!dirty.current) return;
    const { bridge: b, setMeeting: set } = env.current;
    const id = typedFor.current;
    const text = latest.current;
    b?.database.updateMeetingNotes(id, text).then(
      () => {
        if (latest.current === text) dirty.current = false;
        set((meeting) => (meeting.id === id ? { ...meeting, humanNotes: text } : meeting));
      },
      (error: unknown) => console.error('[NotesTab] save failed:', error),
    );
  }, []);

  const change = useCallback(
    (text: string) => {
      latest.current = text;
      humanNotesRef.current = text;
      dirty.current = true;
      typedFor.current = env.current.meetingId;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(save, NOTES_SAVE_DELAY_MS);
    },
    [humanNotesRef, save],
  );

  // A new meeting starts clean; the one left behind keeps what was typed.
  useEffect(() => {
    latest.current = stored;
    humanNotesRef.current = stored;
    dirty.current = false;
    return save;
  }, [meetingId]);

  useEffect(() => {
    if (dirty.current || stored === latest.current) return;
    latest.current = stored;
    humanNotesRef.current = stored;
    adopt(stored);
  }, [stored]);

  return { change, flush: save, isDirty: () => dirty.current };
}
