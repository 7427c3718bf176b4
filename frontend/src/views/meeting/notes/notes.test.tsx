import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useState } from 'react';
import { settle } from '../../../stores/testing/fakeBackend';
import { noteRecord } from '../testing/fixtures';
import { meetingPage } from '../testing/meetingPage';
import type { TimelineItem } from '../transcript/layout';
import type { NoteRecord, StoredSegment } from '../types';
import { NoteEditor, NOTE_SAVE_DELAY_MS } from './NoteEditor';
import { NoteMarker, PREVIEW_OPEN_MS } from './NoteMarker';
import { placeNotePopover } from './notePlacement';
import { numberNotes, sameNumbering } from './numbering';
import { NOTES_SAVE_DELAY_MS, useMeetingNotes } from './useMeetingNotes';
import { useNotes, type PaneNotes } from './useNotes';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const line = (id: string, startTime: number) =>
  ({ id, source: 'microphone', text: `line ${id}`, startTime, endTime: startTime + 1, speakerId: null } as StoredSegment);
const seg = (id: string, time: number, notes: NoteRecord[] = []): TimelineItem => ({ kind: 'segment', key: id, time, line: line(id, time), notes });
const loose = (note: NoteRecord): TimelineItem => ({ kind: 'note', key: note.id, time: note.startTime ?? 0, note });

describe('numberNotes', () => {
  it('numbers across the meeting, per line by start time then creation time', () => {
    const a = noteRecord({ id: 'a', segmentId: 'l1', startTime: 5, createdAt: 2 });
    const b = noteRecord({ id: 'b', segmentId: 'l1', startTime: 5, createdAt: 1 });
    const c = noteRecord({ id: 'c', segmentId: 'l1', startTime: 1 });
    const d = noteRecord({ id: 'd', segmentId: 'l2', startTime: null });
    const { list, byLine } = numberNotes([seg('l1', 0, [a, b, c]), seg('l2', 10, [d])]);
    expect(list.map((n) => [n.note.id, n.number])).toEqual([
      ['c', 1],
      ['b', 2],
      ['a', 3],
      ['d', 4],
    ]);
    expect(byLine.get('l2')!.map((n) => n.number)).toEqual([4]);
  });

  it('attaches notes ahead of every line to the first line and later loose notes to the line before them', () => {
    const early = noteRecord({ id: 'early', startTime: 0.5 });
    // A note whose own line was deleted but that keeps its time stands on the line in front of it.
    const orphan = noteRecord({ id: 'orphan', startTime: 12 });
    const { byLine, list } = numberNotes([loose(early), seg('l1', 1), seg('l2', 10), loose(orphan), seg('l3', 20)]);
    expect(byLine.get('l1')!.map((n) => n.note.id)).toEqual(['early']);
    expect(byLine.get('l2')!.map((n) => n.note.id)).toEqual(['orphan']);
    expect(byLine.has('l3')).toBe(false);
    expect(list.map((n) => n.segmentId)).toEqual(['l1', 'l2']);
  });

  it('numbers the same after a line without notes arrives, and otherwise after a note moves', () => {
    const own = noteRecord({ id: 'own', segmentId: 'l2', startTime: 11 });
    const later = noteRecord({ id: 'later', startTime: 12 });
    const before = numberNotes([seg('l1', 0), seg('l2', 10, [own]), loose(later)]);
    expect(sameNumbering(before, numberNotes([seg('l1', 0), seg('l2', 10, [own]), loose(later), seg('l3', 20)]))).toBe(true);
    // A line arriving before the loose note takes it over.
    expect(sameNumbering(before, numberNotes([seg('l1', 0), seg('l2', 10, [own]), seg('l3', 11.5), loose(later)]))).toBe(false);
  });

  it("joins a loose note to the line's own notes without changing the line's list", () => {
    const own = noteRecord({ id: 'own', segmentId: 'l1', startTime: 1 });
    const later = noteRecord({ id: 'later', startTime: 2 });
    const first = seg('l1', 0, [own]);
    const { byLine } = numberNotes([first, loose(later), seg('l2', 10)]);
    expect(byLine.get('l1')!.map((n) => n.note.id)).toEqual(['own', 'later']);
    expect(first.kind === 'segment' && first.notes).toEqual([own]);
    expect(byLine.has('l2')).toBe(false);
  });

  it('numbers nothing without lines', () => {
    expect(numberNotes([loose(noteRecord({ id: 'x', startTime: 3 }))]).list).toEqual([]);
  });
});

describe('useNotes', () => {
  it('changes the list at once and sends each change with the note as it is now', async () => {
    const note = noteRecord({ id: 'n1', segmentId: 'l1', startTime: 4, text: 'old' });
    const r = meetingPage({ db_update_note: null, db_delete_note: null, db_insert_note: null }, { live: { notes: [note] } });
    const { result } = renderHook(() => useNotes('m1'), { wrapper: r.wrapper });
    act(() => result.current.handleNoteUpdate('n1', 'new'));
    expect(result.current.notes[0]!.text).toBe('new');
    let created!: NoteRecord;
    act(() => {
      created = result.current.createReplyNote('l2', 9.5);
    });
    expect(created).toMatchObject({ meetingId: 'm1', segmentId: 'l2', text: '', startTime: 9.5, author: null });
    expect(created.createdAt).toBe(created.updatedAt);
    expect(created.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(result.current.autoEditNoteId).toBe(created.id);
    act(() => result.current.handleNoteDelete('n1'));
    expect(result.current.notes.map((n) => n.id)).toEqual([created.id]);
    await act(settle);
    expect(r.callsOf('db_update_note')).toEqual([{ id: 'n1', text: 'new', startTime: 4, segmentId: 'l1' }]);
    expect(r.callsOf('db_insert_note')).toEqual([{ note: created }]);
    expect(r.callsOf('db_delete_note')).toEqual([{ id: 'n1' }]);
    act(() => result.current.clearAutoEdit());
    expect(result.current.autoEditNoteId).toBeNull();
  });

  it('logs failures and keeps the screen as it is', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = meetingPage({ db_delete_note: new Error('busy') }, { live: { notes: [noteRecord({ id: 'n1' })] } });
    const { result } = renderHook(() => useNotes('m1'), { wrapper: r.wrapper });
    act(() => result.current.handleNoteDelete('n1'));
    await act(settle);
    expect(result.current.notes).toEqual([]);
    expect(log).toHaveBeenCalledWith('[useNotes] failed to delete note:', expect.any(Error));
  });
});

function noteOps(overrides: Partial<PaneNotes> = {}) {
  return {
    handleNoteUpdate: vi.fn(),
    handleNoteDelete: vi.fn(),
    clearAutoEdit: vi.fn(),
    autoEditNoteId: null as string | null,
    ...overrides,
  };
}

describe('NoteEditor', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('saves 800 ms after the typing stops', () => {
    const ops = noteOps();
    render(<NoteEditor note={noteRecord({ id: 'n1', text: 'a' })} notes={ops} />);
    const area = screen.getByLabelText('Note text');
    fireEvent.focus(area);
    fireEvent.change(area, { target: { value: 'ab' } });
    act(() => vi.advanceTimersByTime(NOTE_SAVE_DELAY_MS - 1));
    fireEvent.change(area, { target: { value: 'abc' } });
    act(() => vi.advanceTimersByTime(NOTE_SAVE_DELAY_MS - 1));
    expect(ops.handleNoteUpdate).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(ops.handleNoteUpdate).toHaveBeenCalledWith('n1', 'abc');
  });

  it.each([
    ['a blank text deletes the note', '  ', 'delete'],
    ['a changed text is saved at once', 'changed', 'update'],
    ['an unchanged text sends nothing', 'same', 'none'],
  ])('leaving it: %s', (_name, value, expected) => {
    const ops = noteOps();
    render(<NoteEditor note={noteRecord({ id: 'n1', text: 'same' })} notes={ops} />);
    const area = screen.getByLabelText('Note text');
    fireEvent.focus(area);
    fireEvent.change(area, { target: { value } });
    fireEvent.blur(area);
    expect(ops.handleNoteDelete).toHaveBeenCalledTimes(expected === 'delete' ? 1 : 0);
    expect(ops.handleNoteUpdate).toHaveBeenCalledTimes(expected === 'update' ? 1 : 0);
    act(() => vi.advanceTimersByTime(NOTE_SAVE_DELAY_MS));
    expect(ops.handleNoteUpdate).toHaveBeenCalledTimes(expected === 'update' ? 1 : 0);
  });

  it('the note just added takes the focus, reports done once, and goes away when left empty', () => {
    const ops = noteOps({ autoEditNoteId: 'n1' });
    render(<NoteEditor note={noteRecord({ id: 'n1' })} notes={ops} />);
    const area = screen.getByLabelText('Note text');
    expect(document.activeElement).toBe(area);
    fireEvent.blur(area);
    fireEvent.focus(area);
    fireEvent.blur(area);
    expect(ops.clearAutoEdit).toHaveBeenCalledTimes(1);
    expect(ops.handleNoteDelete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['typing not yet saved is saved when the editor goes away', 'late words', { update: 1, del: 0 }],
    ['blank typing not yet saved deletes', ' ', { update: 0, del: 1 }],
  ])('%s', (_name, value, counts) => {
    const ops = noteOps();
    const { unmount } = render(<NoteEditor note={noteRecord({ id: 'n1', text: 'x' })} notes={ops} />);
    fireEvent.change(screen.getByLabelText('Note text'), { target: { value } });
    unmount();
    expect(ops.handleNoteUpdate).toHaveBeenCalledTimes(counts.update);
    expect(ops.handleNoteDelete).toHaveBeenCalledTimes(counts.del);
  });

  it('a note that had the focus and stayed empty is deleted when its popover closes before any typing', () => {
    const ops = noteOps();
    const { unmount } = render(<NoteEditor note={noteRecord({ id: 'n1' })} notes={ops} />);
    fireEvent.focus(screen.getByLabelText('Note text'));
    unmount();
    expect(ops.handleNoteDelete).toHaveBeenCalledWith('n1');
  });

  it('Enter leaves the editor on the next frame', () => {
    const ops = noteOps();
    render(<NoteEditor note={noteRecord({ id: 'n1', text: 'keep' })} notes={ops} />);
    const area = screen.getByLabelText('Note text') as HTMLTextAreaElement;
    area.focus();
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(document.activeElement).toBe(area);
    act(() => vi.advanceTimersByTime(20));
    expect(document.activeElement).not.toBe(area);
  });

  it('follows the stored text while not focused', () => {
    const ops = noteOps();
    const { rerender } = render(<NoteEditor note={noteRecord({ id: 'n1', text: 'one' })} notes={ops} />);
    rerender(<NoteEditor note={noteRecord({ id: 'n1', text: 'two' })} notes={ops} />);
    expect((screen.getByLabelText('Note text') as HTMLTextAreaElement).value).toBe('two');
  });
});

describe('note popover placement', () => {
  const lineBox = { top: 100, left: 50, width: 800, height: 40 };
  it.each([
    ['below the marker', { top: 110, left: 300, width: 12, height: 14 }, 900, { left: 238, above: false, offset: 30 }],
    ['above it near the window bottom', { top: 700, left: 300, width: 12, height: 14 }, 900, { left: 238, above: true, offset: 594 }],
    ['clamped to the line start', { top: 110, left: 55, width: 12, height: 14 }, 900, { left: 0, above: false, offset: 30 }],
    ['clamped to the line end', { top: 110, left: 845, width: 12, height: 14 }, 900, { left: 440, above: false, offset: 30 }],
  ])('%s', (_name, marker, windowHeight, expected) => {
    expect(placeNotePopover(marker, lineBox, windowHeight)).toEqual(expected);
  });
});

describe('NoteMarker', () => {
  function Host({ autoEdit = null as string | null }) {
    const [autoEditNoteId, setAuto] = useState(autoEdit);
    const note = noteRecord({ id: 'n1', text: 'Budget', startTime: 65 });
    const notes: PaneNotes = {
      notes: [note],
      numbered: [{ note, number: 3 }],
      handleNoteUpdate: vi.fn(),
      handleNoteDelete: vi.fn(),
      createReplyNote: vi.fn(),
      autoEditNoteId,
      clearAutoEdit: () => setAuto(null),
      meetingStart: null,
      onOpenInNotes: vi.fn(),
    };
    return <NoteMarker numbered={notes.numbered} notes={notes} />;
  }

  it('previews on hover after 150 ms, pins on click and closes on Escape', () => {
    vi.useFakeTimers();
    render(<Host />);
    const marker = screen.getByLabelText('Note 3');
    fireEvent.pointerEnter(marker);
    act(() => vi.advanceTimersByTime(PREVIEW_OPEN_MS - 1));
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('dialog').dataset.state).toBe('preview');
    expect(screen.getByText('Note 3 · +01:05')).toBeTruthy();
    fireEvent.click(marker);
    fireEvent.pointerLeave(marker);
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole('dialog').dataset.state).toBe('pinned');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opens pinned for the note just added', () => {
    render(<Host autoEdit="n1" />);
    expect(screen.getByRole('dialog').dataset.state).toBe('pinned');
    expect(document.activeElement).toBe(screen.getByLabelText('Note text'));
  });
});

describe('meeting notes saving', () => {
  function notesHook(answers: Record<string, unknown> = { db_update_meeting_notes: null }) {
    const r = meetingPage(answers, { live: {} });
    const adopt = vi.fn();
    const hook = renderHook(({ id, stored }) => useMeetingNotes(id, stored, adopt), {
      wrapper: r.wrapper,
      initialProps: { id: 'm1', stored: 'stored' },
    });
    return { ...r, ...hook, adopt };
  }

  it('saves 800 ms after the last change and is clean once the save is in', async () => {
    vi.useFakeTimers();
    const h = notesHook();
    act(() => h.result.current.change('a'));
    act(() => vi.advanceTimersByTime(NOTES_SAVE_DELAY_MS - 1));
    act(() => h.result.current.change('ab'));
    act(() => vi.advanceTimersByTime(NOTES_SAVE_DELAY_MS));
    await act(settle);
    expect(h.callsOf('db_update_meeting_notes')).toEqual([{ id: 'm1', notes: 'ab' }]);
    expect(h.result.current.isDirty()).toBe(false);
    expect(h.state.detail!.humanNotesRef.current).toBe('ab');
  });

  it('switching meetings within 800 ms still saves the text to the meeting it was typed in', async () => {
    vi.useFakeTimers();
    const h = notesHook();
    act(() => h.result.current.change('typed'));
    h.rerender({ id: 'm2', stored: '' });
    await act(settle);
    expect(h.callsOf('db_update_meeting_notes')).toEqual([{ id: 'm1', notes: 'typed' }]);
  });

  it('a refetch does not overwrite unsaved typing; a clean editor adopts it', async () => {
    vi.useFakeTimers();
    const h = notesHook();
    act(() => h.result.current.change('mine'));
    h.rerender({ id: 'm1', stored: 'from elsewhere' });
    expect(h.adopt).not.toHaveBeenCalled();
    act(() => h.result.current.flush());
    await act(settle);
    h.rerender({ id: 'm1', stored: 'newer elsewhere' });
    expect(h.adopt).toHaveBeenCalledWith('newer elsewhere');
  });

  it('a failed save is logged and stays dirty', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = notesHook({ db_update_meeting_notes: new Error('disk full') });
    act(() => h.result.current.change('x'));
    act(() => h.result.current.flush());
    await act(settle);
    expect(log).toHaveBeenCalledWith('[NotesTab] save failed:', expect.any(Error));
    expect(h.result.current.isDirty()).toBe(true);
  });
});

