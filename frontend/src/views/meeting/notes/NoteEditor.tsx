// One transcript note's plain text, edited in place (in the marker's popover,
// the prose footnotes and the notes tab's list). A note left empty goes away,
// so "Add note" followed by nothing leaves nothing behind.
import { useEffect, useRef, useState } from 'react';
import { PlainTextArea } from '../actions/PlainTextArea';
import type { NoteRecord } from '../types';
import type { PaneNotes } from './useNotes';

export const NOTE_SAVE_DELAY_MS = 800;

type NoteOps = Pick<PaneNotes, 'handleNoteUpdate' | 'handleNoteDelete' | 'autoEditNoteId' | 'clearAutoEdit'>;

export function NoteEditor({
  note,
  notes,
  onFocus,
  className,
}: {
  note: NoteRecord;
  notes: NoteOps;
  /** The text took the focus (the marker's popover pins itself). */
  onFocus?(): void;
  className?: string;
}) {
  const [text, setText] = useState(note.text);
  const el = useRef<HTMLTextAreaElement | null>(null);
  const latest = useRef({ text: note.text, stored: note.text, notes, focused: false, pending: false, gone: false });
  latest.current.stored = note.text;
  latest.current.notes = notes;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reportedDone = useRef(false);
  const autoEdit = notes.autoEditNoteId === note.id;

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const remove = () => {
    const s = latest.current;
    if (s.gone) return;
    s.gone = true;
    s.notes.handleNoteDelete(note.id);
  };
  const saveNow = () => {
    const s = latest.current;
    cancelTimer();
    s.pending = false;
    if (s.text !== s.stored) s.notes.handleNoteUpdate(note.id, s.text);
  };

  useEffect(() => {
    if (!latest.current.focused) {
      latest.current.text = note.text;
      setText(note.text);
    }
  }, [note.text]);

  useEffect(() => {
    if (!autoEdit || !el.current) return;
    const area = el.current;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  }, [autoEdit]);

  useEffect(() => {
    const area = el.current;
    return () => {
      const s = latest.current;
      cancelTimer();
      if (s.gone) return;
      const blank = s.text.trim() === '';
      // Only an editor whose element has left the document deletes its note:
      // React's development double mount runs this with the focused, still empty editor in place.
      const left = !area?.isConnected;
      if (s.pending) {
        if (!blank) saveNow();
        else if (left) remove();
      } else if (s.focused && blank && left) remove();
    };
  }, []);

  return (
    <PlainTextArea
      ref={el}
      value={text}
      placeholder="Empty note"
      aria-label="Note text"
      data-note-id={note.id}
      className={className}
      onFocus={() => {
        latest.current.focused = true;
        onFocus?.();
      }}
      onChange={(e) => {
        const next = e.target.value;
        setText(next);
        latest.current.text = next;
        latest.current.pending = true;
        cancelTimer();
        timer.current = setTimeout(saveNow, NOTE_SAVE_DELAY_MS);
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.shiftKey) return;
        e.preventDefault();
        const area = e.currentTarget;
        requestAnimationFrame(() => {
          area.setSelectionRange(area.selectionEnd, area.selectionEnd);
          area.blur();
        });
      }}
      onBlur={() => {
        const s = latest.current;
        if (autoEdit && !reportedDone.current) {
          reportedDone.current = true;
          s.notes.clearAutoEdit();
        }
        if (s.text.trim() === '') {
          cancelTimer();
          s.pending = false;
          remove();
        } else saveNow();
        // Cleared last: a removal triggered by the blur must not count as focused blank text again.
        s.focused = false;
      }}
    />
  );
}
