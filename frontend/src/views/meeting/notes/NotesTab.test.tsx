import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { meetingRow, noteRecord } from '../testing/fixtures';
import { flush, meetingPage } from '../testing/meetingPage';
import type { PaneNotes } from './useNotes';
import { NotesTab } from './NotesTab';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('NotesTab', () => {
  const note = noteRecord({ id: 'n1', segmentId: 'l1', text: 'Ask about budget', startTime: 65, author: 'Assistant' });
  const line = { id: 'l1', source: 'microphone', text: 'We should revisit the budget', startTime: 60, endTime: 70, speakerId: 'sp1' } as never;

  function mountTab(props: { meeting?: ReturnType<typeof meetingRow>; pane?: Partial<PaneNotes>; focusedNoteId?: string | null } = {}) {
    const r = meetingPage({ db_update_meeting_notes: null }, { live: { meeting: props.meeting ?? meetingRow({ humanNotes: '' }), notes: [note] } });
    const onGoToLine = vi.fn();
    const pane = {
      notes: [note],
      numbered: [{ note, number: 1, segmentId: 'l1' }],
      handleNoteUpdate: vi.fn(),
      handleNoteDelete: vi.fn(),
      createReplyNote: vi.fn(),
      autoEditNoteId: null,
      clearAutoEdit: vi.fn(),
      meetingStart: null,
      onOpenInNotes: vi.fn(),
      ...props.pane,
    } as PaneNotes;
    const view = render(
      <NotesTab meetingId="m1" focusedNoteId={props.focusedNoteId ?? null} notes={pane} onGoToLine={onGoToLine} lineOf={(id) => (id === 'l1' ? line : undefined)} />,
      { wrapper: r.wrapper },
    );
    return { ...r, view, onGoToLine };
  }

  it('lists the numbered transcript notes with their details and goes to a note\'s line', async () => {
    const t = mountTab({ focusedNoteId: 'n1' });
    await act(flush);
    const heading = screen.getByText('Transcript notes');
    expect(heading.textContent).toContain('1');
    const item = screen.getByText('We should revisit the budget').closest('li')!;
    expect(item.dataset.focused).toBe('true');
    expect(within(item).getByText('+01:05')).toBeTruthy();
    expect(within(item).getByText('Assistant')).toBeTruthy();
    fireEvent.click(within(item).getByLabelText('Go to line'));
    expect(t.onGoToLine).toHaveBeenCalledWith(line);
  });

  it.each([
    ['scheduled', 'Jot down anything ahead of this meeting. Your notes stay with it once recording starts…'],
    ['ended', 'Jot down anything you want to remember from this meeting…'],
  ])('a %s meeting has its placeholder', async (state, placeholder) => {
    const t = mountTab({ meeting: meetingRow({ state }) });
    await act(flush);
    expect(t.view.container.querySelector(`[data-placeholder="${placeholder}"]`)).not.toBeNull();
  });

  it('shows no list without numbered notes', async () => {
    mountTab({ pane: { numbered: [] } });
    await act(flush);
    expect(screen.queryByText('Transcript notes')).toBeNull();
  });
});
