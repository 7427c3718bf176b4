import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NotesTabProps } from '../notes/NotesTab';
import type { NoteRecord, TranscriptLine } from '../types';
import { HistoricalTranscriptPane } from './HistoricalTranscriptPane';
import { LiveTranscriptPane } from './LiveTranscriptPane';
import { noteRecord, paneDetail, segment } from '../testing/fixtures';
import { paneProps } from '../testing/paneProps';
import { renderInPage } from '../testing/meetingPage';
import { giveViewport } from '../testing/viewport';

// The notes tab as the pane drives it: what it was handed, and a "Go to line"
// per numbered note.
const notesTab = vi.hoisted(() => ({ props: null as NotesTabProps | null }));
vi.mock('../notes/NotesTab', () => ({
  NotesTab: (props: NotesTabProps) => {
    notesTab.props = props;
    return (
      <ul data-testid="notes-tab">
        {props.notes?.numbered.map(({ note, number, segmentId }) => (
          <li key={note.id}>
            <button type="button" onClick={() => props.onGoToLine?.(props.lineOf!(segmentId!)!)}>
              Go to note {number}
            </button>
          </li>
        ))}
      </ul>
    );
  },
}));

beforeEach(() => {
  giveViewport();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  notesTab.props = null;
});

const note = (id: string, segmentId: string, startTime: number): NoteRecord => noteRecord({ id, segmentId, text: `note ${id}`, startTime });
const lineText = (text: string) => screen.queryByText(text, { selector: '[data-line-text]' });

describe('"Go to line" in the historical pane', () => {
  const detail = () =>
    paneDetail(
      {},
      {
        segments: [segment('a', 'from ann', { speakerId: 's1' }), segment('b', 'from nobody', { startTime: 2 })],
        speakers: [{ id: 's1', label: 'Ann', color: 1 }],
        notes: [note('n1', 'a', 0), note('n2', 'b', 2)],
      },
    );

  it('numbers the notes of lines the filter hides, clears the filter for such a line and shows it', async () => {
    const d = detail();
    const props = paneProps('transcript');
    const view = renderInPage(<HistoricalTranscriptPane {...props} />, {}, { detail: d });
    fireEvent.click(screen.getByLabelText('Filter by speaker'));
    fireEvent.click(screen.getByRole('option', { name: /Unassigned/ }).querySelector('button')!);
    expect(lineText('from ann')).toBeNull();

    view.rerender(<HistoricalTranscriptPane {...props} activeTab="notes" />);
    await screen.findByTestId('notes-tab');
    expect(notesTab.props?.active).toBe(true);
    expect(notesTab.props?.notes?.numbered.map((n) => [n.note.id, n.number])).toEqual([
      ['n1', 1],
      ['n2', 2],
    ]);
    fireEvent.click(screen.getByText('Go to note 1'));
    expect(props.onTabChange).toHaveBeenCalledWith('transcript');

    view.rerender(<HistoricalTranscriptPane {...props} activeTab="transcript" />);
    expect(lineText('from ann')).toBeTruthy();
    expect(view.container.querySelector('.segment-highlight')?.getAttribute('data-segment-id')).toBe('a');
    expect(notesTab.props?.active).toBe(false);
  });

  it('keeps the filter when the line is shown', async () => {
    const props = paneProps('transcript');
    const view = renderInPage(<HistoricalTranscriptPane {...props} />, {}, { detail: detail() });
    fireEvent.click(screen.getByLabelText('Filter by speaker'));
    fireEvent.click(screen.getByRole('option', { name: /Unassigned/ }).querySelector('button')!);
    view.rerender(<HistoricalTranscriptPane {...props} activeTab="notes" />);
    fireEvent.click(await screen.findByText('Go to note 2'));
    view.rerender(<HistoricalTranscriptPane {...props} activeTab="transcript" />);
    expect(lineText('from ann')).toBeNull();
    expect(view.container.querySelector('.segment-highlight')?.getAttribute('data-segment-id')).toBe('b');
  });
});

describe('"Go to line" in the live pane', () => {
  it('stops following the bottom and centres the line once the transcript draws it', async () => {
    const scrollTo = vi.fn();
    Object.defineProperty(Element.prototype, 'scrollTo', { value: scrollTo, configurable: true, writable: true });
    vi.spyOn(Element.prototype, 'scrollHeight', 'get').mockReturnValue(20000);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(40);
    const lines = Array.from({ length: 300 }, (_, i) => ({ ...segment(`l${i}`, `line ${i}`, { startTime: i * 10 }), state: 'committed' })) as TranscriptLine[];
    const d = paneDetail({ state: 'recording' }, { notes: [note('n1', 'l250', 2500)] });
    const props = paneProps('notes');
    const pane = (tab: 'notes' | 'transcript') => <LiveTranscriptPane {...props} activeTab={tab} lines={lines} committed={lines} pending={[]} />;
    const view = renderInPage(pane('notes'), {}, { detail: d });
    const go = await screen.findByText('Go to note 1');
    vi.useFakeTimers();
    fireEvent.click(go);
    expect(props.onTabChange).toHaveBeenCalledWith('transcript');
    view.rerender(pane('transcript'));
    scrollTo.mockClear();
    act(() => vi.advanceTimersByTime(100));
    expect(scrollTo).toHaveBeenCalled();
    expect(scrollTo.mock.lastCall![0].top).toBeGreaterThan(1000);
    expect(screen.getByText('Jump to latest')).toBeTruthy();
  });
});

describe('the hidden notes tab', () => {
  it('is mounted after the first frame of a screen opened on the transcript, and stays mounted', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const props = paneProps('transcript');
    const view = renderInPage(<HistoricalTranscriptPane {...props} />, {}, { detail: paneDetail({}, { segments: [segment('a', 'said')] }) });
    expect(lineText('said')).toBeTruthy();
    expect(notesTab.props).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    vi.useRealTimers();
    expect(await screen.findByTestId('notes-tab', {}, { timeout: 2000 })).toBeTruthy();
    expect(notesTab.props?.active).toBe(false);
    view.rerender(<HistoricalTranscriptPane {...props} activeTab="notes" />);
    view.rerender(<HistoricalTranscriptPane {...props} activeTab="transcript" />);
    expect(screen.getByTestId('notes-tab')).toBeTruthy();
  });

  it('is mounted at once on a screen opened on it', async () => {
    renderInPage(<HistoricalTranscriptPane {...paneProps('notes')} />, {}, { detail: paneDetail({}, { segments: [segment('a', 'said')] }) });
    expect(await screen.findByTestId('notes-tab')).toBeTruthy();
    expect(notesTab.props?.active).toBe(true);
  });
});
