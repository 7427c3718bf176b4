// "Add note" from a line's context menu, with focus behaving as a browser's
// does: an element that is not shown (a `hidden` ancestor, or one laid out
// but kept invisible) refuses focus(), so an editor that tries too early
// never gets it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { meetingPage, settle } from '../testing/meetingPage';
import { useTranscriptContextMenu } from '../transcript/menu/TranscriptContextMenu';
import type { StoredSegment } from '../types';
import { NoteEditor, NOTE_SAVE_DELAY_MS } from './NoteEditor';
import { NoteMarker } from './NoteMarker';
import { useNotes, type PaneNotes } from './useNotes';

const line: StoredSegment = {
  id: 'l1',
  source: 'mic',
  text: 'We ship on Friday',
  startTime: 12.5,
  endTime: 14,
  speakerId: null,
  speakerColor: null,
  assignmentKind: null,
  confidence: null,
  runnerUp: null,
  wordTimings: null,
};

const none = new Set<string>();

// One line with its marker and, as in the meeting view, the notes tab's twin
// editor kept mounted while hidden.
function Pane() {
  const base = useNotes('m1');
  const numbered = base.notes.filter((n) => n.segmentId === line.id).map((note, i) => ({ note, number: i + 1, segmentId: line.id }));
  const notes: PaneNotes = { ...base, numbered, meetingStart: null, onOpenInNotes: () => {} };
  const menu = useTranscriptContextMenu({
    meetingId: 'm1',
    root: '[data-pane]',
    importantIds: none,
    annotate: () => {},
    addNote: (l) => notes.createReplyNote(l.id, l.startTime),
    speakerAction: () => {},
    withSpeaker: none,
    lines: [line],
  });
  return (
    <div data-pane="">
      <div id={`segment-${line.id}`} data-segment-id={line.id}>
        <span data-line-text="">{line.text}</span>
        {numbered.length > 0 && <NoteMarker numbered={numbered} notes={notes} />}
      </div>
      <div hidden data-testid="notes-tab">
        {numbered.map(({ note }) => (
          <NoteEditor key={note.id} note={note} notes={notes} />
        ))}
      </div>
      {menu.element}
    </div>
  );
}

function shown(el: Element): boolean {
  for (let e: Element | null = el; e; e = e.parentElement) {
    if (e.hasAttribute('hidden') || (e instanceof HTMLElement && e.style.visibility === 'hidden')) return false;
  }
  return true;
}

const nativeFocus = HTMLElement.prototype.focus;
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'focus').mockImplementation(function (this: HTMLElement, options?: FocusOptions) {
    if (shown(this)) nativeFocus.call(this, options);
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

async function addNote(strict = false) {
  const r = meetingPage({ db_insert_note: null, db_update_note: null, db_delete_note: null }, { live: {} });
  const pane = strict ? (
    <StrictMode>
      <Pane />
    </StrictMode>
  ) : (
    <Pane />
  );
  render(pane, { wrapper: r.wrapper });
  fireEvent.contextMenu(screen.getByText(line.text), { clientX: 40, clientY: 30 });
  const item = screen.getByRole('menuitem', { name: 'Add note' });
  // A press on the item gives it the focus, as a browser does.
  fireEvent.mouseDown(item);
  item.focus();
  fireEvent.mouseUp(item);
  fireEvent.click(item);
  await act(settle);
  return r;
}

const popoverEditor = () => screen.getByRole('dialog', { name: 'Note 1' }).querySelector('textarea')!;

describe('"Add note" from the context menu', () => {
  // Development's double mount runs the editor's going-away while it keeps the focus.
  it.each([
    ['', false],
    [' (also under StrictMode)', true],
  ])('opens the popover pinned with the new note\'s editor focused, the caret at the end%s', async (_, strict) => {
    const r = await addNote(strict);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Note 1' }).dataset.state).toBe('pinned');
    const area = popoverEditor();
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([area.value.length, area.value.length]);
    const [{ note }] = r.callsOf('db_insert_note') as [{ note: { id: string; segmentId: string; startTime: number } }];
    expect(note).toMatchObject({ segmentId: 'l1', startTime: 12.5 });
    expect(r.callsOf('db_delete_note')).toEqual([]);
  });

  it('saves what is typed 800 ms after the typing stops', async () => {
    const r = await addNote();
    vi.useFakeTimers();
    const area = popoverEditor();
    fireEvent.change(area, { target: { value: 'Check the figures' } });
    act(() => vi.advanceTimersByTime(NOTE_SAVE_DELAY_MS - 1));
    expect(r.callsOf('db_update_note')).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    await act(settle);
    const [{ note }] = r.callsOf('db_insert_note') as [{ note: { id: string } }];
    expect(r.callsOf('db_update_note')).toEqual([{ id: note.id, text: 'Check the figures', startTime: 12.5, segmentId: 'l1' }]);
    expect(r.callsOf('db_delete_note')).toEqual([]);
  });

  it('deletes the note when its editor is left empty', async () => {
    const r = await addNote();
    act(() => popoverEditor().blur());
    await act(settle);
    const [{ note }] = r.callsOf('db_insert_note') as [{ note: { id: string } }];
    expect(r.callsOf('db_delete_note')).toEqual([{ id: note.id }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
