// The raised marker after a line's text that opens its notes in a popover:
// a preview while the pointer rests on it, pinned by a click or by focusing a
// note, and pinned at once for a note just added.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { Bot } from 'lucide-react';
import { Button } from '../../../components/shared/Buttons';
import { NoteEditor } from './NoteEditor';
import { NOTE_POPOVER_WIDTH, placeNotePopover, type NotePlacement } from './notePlacement';
import { noteTime } from './noteTime';
import type { NumberedNote, PaneNotes } from './useNotes';

export const PREVIEW_OPEN_MS = 150;
export const PREVIEW_CLOSE_MS = 200;

type PopoverState = 'closed' | 'preview' | 'pinned';

const markerName = (numbers: number[]) => (numbers.length === 1 ? `Note ${numbers[0]}` : `Notes ${numbers.join(', ')}`);

export function NoteMarker({
  numbered,
  notes,
  lineElement,
}: {
  numbered: NumberedNote[];
  notes: PaneNotes;
  lineElement?: HTMLElement | null;
}) {
  const numbers = numbered.map((n) => n.number);
  const holdsAutoEdit = numbered.some((n) => n.note.id === notes.autoEditNoteId);
  const [state, setState] = useState<PopoverState>(holdsAutoEdit ? 'pinned' : 'closed');
  const marker = useRef<HTMLButtonElement | null>(null);
  const card = useRef<HTMLDivElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [place, setPlace] = useState<NotePlacement | null>(null);
  const latest = useRef({ holdsAutoEdit, notes });
  latest.current = { holdsAutoEdit, notes };

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const close = useCallback(() => {
    cancel();
    setState('closed');
    if (latest.current.holdsAutoEdit) latest.current.notes.clearAutoEdit();
  }, []);
  useEffect(() => cancel, []);

  useEffect(() => {
    if (holdsAutoEdit) setState('pinned');
  }, [holdsAutoEdit]);

  const hoverIn = () => {
    cancel();
    timer.current = setTimeout(() => setState((s) => (s === 'closed' ? 'preview' : s)), PREVIEW_OPEN_MS);
  };
  const hoverOut = () => {
    cancel();
    timer.current = setTimeout(() => setState((s) => (s === 'pinned' ? s : 'closed')), PREVIEW_CLOSE_MS);
  };

  useEffect(() => {
    if (state !== 'pinned') return;
    const inside = (t: EventTarget | null) => t instanceof Node && (card.current?.contains(t) || marker.current?.contains(t));
    const onDown = (e: MouseEvent) => {
      if (!inside(e.target)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [state, close]);

  const open = state !== 'closed';
  useLayoutEffect(() => {
    if (!open || !marker.current) {
      setPlace(null);
      return;
    }
    const m = marker.current.getBoundingClientRect();
    const l = (lineElement ?? marker.current.parentElement ?? marker.current).getBoundingClientRect();
    setPlace(placeNotePopover(m, l, window.innerHeight));
    // Placed once per opening, from where the line is then.
  }, [open]);

  // The popover lives in a portal; its clicks must not act on the line as well.
  const stop = (e: SyntheticEvent) => e.stopPropagation();
  const lineBox = open ? (lineElement ?? marker.current?.parentElement)?.getBoundingClientRect() : undefined;

  return (
    <>
      <button
        ref={marker}
        type="button"
        aria-label={markerName(numbers)}
        aria-expanded={open}
        data-testid="note-marker"
        className="ml-1 inline-flex -translate-y-1 items-center rounded px-1 text-[0.65em] font-semibold tabular-nums text-ink-3 hover:bg-hover hover:text-ink"
        onPointerEnter={hoverIn}
        onPointerLeave={hoverOut}
        onClick={(e) => {
          e.stopPropagation();
          if (state === 'pinned') close();
          else {
            cancel();
            setState('pinned');
          }
        }}
      >
        {numbers.join(',')}
      </button>
      {/* The card is drawn only once placed: a browser refuses the focus to an
          editor in a card still kept invisible, and the note just added must take it. */}
      {open &&
        place &&
        createPortal(
          <div
            ref={card}
            role="dialog"
            aria-label={markerName(numbers)}
            data-state={state}
            className="fixed z-[1050] rounded-lg border border-[var(--overlay-line)] bg-overlay text-ink"
            style={{
              width: NOTE_POPOVER_WIDTH,
              boxShadow: 'var(--overlay-shadow)',
              left: (lineBox?.left ?? 0) + place.left,
              ...(place.above
                ? { bottom: window.innerHeight - ((lineBox?.top ?? 0) + place.offset) }
                : { top: (lineBox?.top ?? 0) + place.offset }),
            }}
            onPointerEnter={hoverIn}
            onPointerLeave={hoverOut}
            onClick={stop}
            onContextMenu={stop}
            onMouseDown={stop}
          >
            <div className="max-h-[18rem] overflow-y-auto p-2">
              {numbered.map(({ note, number }) => (
                <div key={note.id} className="rounded-md px-2 py-1.5">
                  <p className="text-xs font-medium text-ink-3">
                    {`Note ${number}`}
                    {note.startTime !== null && ` · ${noteTime(note.startTime, notes.meetingStart)}`}
                  </p>
                  {note.author && (
                    <p className="mt-0.5 flex items-center gap-1 text-xs text-ink-3">
                      <Bot size={12} aria-hidden /> {note.author}
                    </p>
                  )}
                  <NoteEditor note={note} notes={notes} onFocus={() => setState('pinned')} className="mt-1" />
                  <div className="mt-1 flex gap-1">
                    <Button
                      size="sm"
                      kind="ghost"
                      onClick={() => {
                        close();
                        notes.onOpenInNotes(note.id);
                      }}
                    >
                      Open in Notes tab
                    </Button>
                    <Button
                      size="sm"
                      kind="ghost"
                      onClick={(e) => e.currentTarget.closest('[role="dialog"]')?.querySelector<HTMLTextAreaElement>(`[data-note-id="${note.id}"]`)?.focus()}
                    >
                      Edit
                    </Button>
                    <Button size="sm" kind="ghost" onClick={() => notes.handleNoteDelete(note.id)}>
                      Delete
                    </Button>
                  </div>
                </div>
              ))}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
