import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { renderInPage } from '../../testing/meetingPage';
import type { PaneNotes } from '../../notes/useNotes';
import type { SpeakerPaletteApi } from '../../speakers/palette/useSpeakerPalette';
import type { NoteRecord, StoredSegment, TranscriptLine } from '../../types';
import type { TimelineItem, TranscriptLayoutProps } from '../layout';
import { useTranscriptContextMenu } from '../menu/TranscriptContextMenu';
import { editedLineText } from './EditableRun';
import { importantSpans, nearestWord, playingLine, visualLines, type WordBox } from './gutter';
import { lineRun } from './runs';
import { ProseTranscript, estimateProseItem } from './ProseTranscript';
import { flowMetrics } from './typography';
import { matchOffsets } from './findHighlights';
import { usePlaybackStore } from '../../../../stores/playbackStore';
import { menuConfig, noteRecord, segment } from '../../testing/fixtures';
import { giveViewport } from '../../testing/viewport';

const box = (top: number, left: number, voice: string, over: Partial<WordBox> = {}): WordBox => ({
  top,
  height: 20,
  left,
  width: 30,
  time: top + left / 100,
  voice,
  runKey: voice,
  important: false,
  ...over,
});

describe('the gutter', () => {
  it('shows faces on the first line and where the voice changes, not on continuation lines', () => {
    const lines = visualLines([
      box(0, 0, 'A'),
      box(8, 40, 'A'),
      box(30, 0, 'A'),
      box(60, 0, 'A'),
      box(60, 40, 'B'),
      box(90, 0, 'B'),
      box(120, 0, 'A'),
    ]);
    expect(lines.map((l) => [l.top, l.faces.map((f) => f.voice).join(''), l.turnChanges])).toEqual([
      [0, 'A', true],
      [30, 'A', false],
      [60, 'AB', true],
      [90, 'B', false],
      [120, 'A', true],
    ]);
    expect(lines[0]!.time).toBe(0);
  });

  it('opens a new line 10 px below the current one', () => {
    expect(visualLines([box(0, 0, 'A'), box(10, 0, 'A')])).toHaveLength(2);
  });

  it('finds the nearest word by vertical distance, then horizontal', () => {
    const boxes = [box(0, 0, 'A'), box(0, 100, 'B'), box(40, 60, 'C')];
    expect(nearestWord(boxes, 95, 25)?.voice).toBe('B');
    expect(nearestWord(boxes, 60, 35)?.voice).toBe('C');
  });

  it('marks runs of important lines and the line that holds the play position', () => {
    const lines = visualLines([box(0, 0, 'A', { important: true }), box(30, 0, 'A', { important: true }), box(60, 0, 'A'), box(90, 0, 'A', { important: true })]);
    expect(importantSpans(lines)).toEqual([
      [0, 50],
      [90, 110],
    ]);
    expect(playingLine(lines, 45)).toBe(1);
    expect(playingLine(lines, -1)).toBe(-1);
  });
});

describe('typography', () => {
  it('derives the line metrics from the font', () => {
    expect(flowMetrics({ fontSize: 17, textHeight: 22, digitAscent: 7, baselineOffset: 0 })).toEqual({
      '--flow-line-height': '34.85px',
      '--flow-wash-pad': '2.77px',
      '--flow-para-gap': '7.32px',
      '--flow-note-lift': '-4.23px',
    });
  });

  it('takes the text height when it needs more than twice the font size, and ignores an implausible digit', () => {
    const m = flowMetrics({ fontSize: 10, textHeight: 25, digitAscent: 3, baselineOffset: 0 });
    expect(m['--flow-line-height']).toBe('31.65px');
    expect(m['--flow-note-lift']).toBeUndefined();
  });
});

const seg = (id: string, startTime: number, endTime: number, text: string, over: Partial<StoredSegment> = {}): StoredSegment =>
  segment(id, text, { source: 'mic', startTime, endTime, ...over });

describe('editing a run', () => {
  it.each([
    ['the whole line', lineRun(seg('a', 0, 1, 'hello there')), 'hello world', 'hello world'],
    ['a later run', { ...lineRun(seg('a', 0, 1, 'one two three four')), text: 'three four', textOffset: 8 }, 'tree  ', 'one two tree'],
    ['an unchanged text', lineRun(seg('a', 0, 1, 'same')), 'same', null],
    ['an emptied line', lineRun(seg('a', 0, 1, 'gone')), '   ', null],
  ])('writes %s back into the line', (_name, run, edited, text) => expect(editedLineText(run, edited)).toBe(text));
});

it.each([
  [{ kind: 'note' } as never, 96],
  [{ kind: 'screenshot' } as never, 220],
  [{ kind: 'paragraph', runs: [lineRun(seg('a', 0, 1, 'w '.repeat(12)))] } as never, 74],
  [{ kind: 'paragraph', runs: [lineRun(seg('a', 0, 1, 'w'))] } as never, 37],
])('estimates %j at %i px', (item, px) => expect(estimateProseItem(item)).toBe(px));

const note = (id: string, segmentId: string | null): NoteRecord => noteRecord({ id, segmentId, text: id, startTime: 0, createdAt: 0, updatedAt: 0 });
const lineItem = (line: TranscriptLine, notes: NoteRecord[] = []): TimelineItem => ({ kind: 'segment', key: line.id, time: line.startTime, line, notes });

function layoutProps(items: TimelineItem[], over: Partial<TranscriptLayoutProps> = {}): TranscriptLayoutProps {
  const notes = { notes: [], numbered: [], handleNoteDelete: vi.fn(), handleNoteUpdate: vi.fn() } as unknown as PaneNotes;
  return {
    meetingId: 'm1',
    items,
    meetingStart: null,
    isLive: false,
    fromFile: false,
    roster: [],
    userSpeakerId: null,
    hasAudio: false,
    edits: { handleTextEdit: vi.fn(), handleSplit: vi.fn(), handleMerge: vi.fn(), handleCorrected: vi.fn(), focusTarget: null },
    annotate: vi.fn(),
    palette: { open: vi.fn() } as unknown as SpeakerPaletteApi,
    notes,
    find: null,
    scrollHandle: { current: {} },
    openContextMenu: vi.fn(),
    ...over,
  };
}

// As the panes wire it: the menu learns the clicked line from the layout, the rest from the event.
function Pane({ props }: { props: TranscriptLayoutProps }) {
  const menu = useTranscriptContextMenu(menuConfig());
  return (
    <div data-transcript-pane="">
      <ProseTranscript {...props} openContextMenu={menu.openAt} />
      {menu.element}
    </div>
  );
}

describe('ProseTranscript', () => {
  beforeEach(() => {
    giveViewport();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const items = [
    lineItem(seg('a', 0, 2, 'We met (Kubernetes) today', { speakerId: 'ada', speakerLabel: 'Ada' }), [note('n1', 'a')]),
    lineItem(seg('b', 2.5, 4, 'and then left')),
    lineItem(seg('c', 30, 32, 'Much later'), [note('n2', 'c')]),
  ];

  it('draws paragraphs of runs that the context menu and the scroll handle find', () => {
    const props = layoutProps(items);
    renderInPage(<Pane props={props} />);
    const runs = Array.from(document.querySelectorAll<HTMLElement>('.flow-run'));
    expect(runs.map((r) => [r.id, r.dataset.segmentId, r.textContent])).toEqual([
      ['segment-a', 'a', 'We met (Kubernetes) today'],
      ['segment-b', 'b', 'and then left'],
      ['segment-c', 'c', 'Much later'],
    ]);
    expect(Array.from(document.querySelectorAll('[data-item-key]'), (e) => e.getAttribute('data-item-key'))).toEqual(['para-a', 'para-c']);
    expect(Array.from(document.querySelectorAll('sup.flow-note-ref'), (e) => e.textContent)).toEqual(['1', '2']);
    expect(props.scrollHandle.current.scrollToSegment?.('b')).toBe(true);
    expect(props.scrollHandle.current.scrollToSegment?.('zz')).toBe(false);
  });

  it('edits a run from the context menu and sends the line text', () => {
    vi.useFakeTimers();
    const props = layoutProps(items);
    // The page runs in strict mode: a remount of the editor must not end the edit.
    renderInPage(
      <StrictMode>
        <Pane props={props} />
      </StrictMode>,
    );
    fireEvent.contextMenu(screen.getByText('left'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText('Edit text'));
    const editor = screen.getByRole('textbox', { name: 'Edit text' });
    expect(document.activeElement).toBe(editor);
    editor.textContent = 'and then stayed';
    fireEvent.keyDown(editor, { key: 'Enter' });
    act(() => vi.advanceTimersByTime(50));
    expect(props.edits!.handleTextEdit).toHaveBeenCalledWith(items[1]!.kind === 'segment' && items[1]!.line, 'and then stayed');
    expect(screen.queryByRole('textbox', { name: 'Edit text' })).toBeNull();
  });

  it('Escape cancels an edit', () => {
    const props = layoutProps(items);
    renderInPage(<Pane props={props} />);
    fireEvent.contextMenu(screen.getByText('left'), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText('Edit text'));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Edit text' }), { key: 'Escape' });
    expect(props.edits!.handleTextEdit).not.toHaveBeenCalled();
    expect(screen.queryByRole('textbox', { name: 'Edit text' })).toBeNull();
  });

  it('deletes a footnote', () => {
    const props = layoutProps(items);
    renderInPage(<Pane props={props} />);
    fireEvent.click(screen.getAllByText('Delete note')[1]!);
    expect(props.notes.handleNoteDelete).toHaveBeenCalledWith('n2');
  });
});

describe('find in prose', () => {
  beforeEach(() => {
    giveViewport();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it.each([
    ['Kube kube KUBE', 'kube', [0, 5, 10]],
    ['aaaa', 'aa', [0, 2]],
    ['text', '  ', []],
  ])('finds %j in %j at %j', (text, query, at) => expect(matchOffsets(text, query)).toEqual(at));

  it('paints the matches of committed runs, the active one by its offset in the line', () => {
    const painted = new Map<string, string[]>();
    vi.stubGlobal('Highlight', class {
      ranges: Range[];
      constructor(...ranges: Range[]) {
        this.ranges = ranges;
      }
    });
    vi.stubGlobal('CSS', {
      highlights: {
        set: (name: string, h: { ranges: Range[] }) => painted.set(name, h.ranges.map((r) => `${r.startContainer.parentElement?.closest('[data-segment-id]')?.getAttribute('data-segment-id')}:${r.toString()}`)),
        delete: (name: string) => painted.delete(name),
      },
    });
    const lines = [
      lineItem(seg('a', 0, 2, 'the cat and the dog')),
      lineItem(seg('b', 2.5, 4, 'then the end')),
      lineItem(seg('l', 4, 5, 'the live line', { state: 'pending' } as Partial<StoredSegment>)),
    ];
    const find = { query: 'the', matches: [{ segmentId: 'a', offset: 0 }, { segmentId: 'a', offset: 12 }, { segmentId: 'b', offset: 5 }], activeIndex: 1 };
    renderInPage(<ProseTranscript {...layoutProps(lines, { find })} />);
    expect(painted.get('transcript-match-active')).toEqual(['a:the']);
    expect(painted.get('transcript-match')).toEqual(['a:the', 'b:the', 'b:the']);
  });
});

describe('the gutter on screen', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    giveViewport();
    // Each whole second of speech lays out as one 20 px line, 30 px apart.
    vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
      const time = Number((this as HTMLElement).dataset?.time);
      return (Number.isFinite(time) ? [new DOMRect(10, Math.floor(time) * 30, 40, 20)] : []) as unknown as DOMRectList;
    });
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
    usePlaybackStore.getState().reset();
  });

  it('shows a time on every visual line, faces where the turn changes, and the playing line in the accent colour', () => {
    const props = layoutProps([
      lineItem(seg('a', 0, 2, 'We met (Kubernetes) today', { speakerId: 'ada', speakerLabel: 'Ada' })),
      lineItem(seg('b', 2.5, 4, 'and then left')),
    ]);
    act(() => {
      usePlaybackStore.setState({ activeSegmentId: 'b', meetingTime: 3.2 });
    });
    renderInPage(<ProseTranscript {...props} />);
    act(() => vi.advanceTimersByTime(200));
    const times = screen.getAllByText(/^\+\d\d:\d\d$/);
    expect(times.map((t) => [t.textContent, t.className.includes('text-accent')])).toEqual([
      ['+00:00', false],
      ['+00:01', false],
      ['+00:02', false],
      ['+00:03', true],
    ]);
    expect(screen.getAllByRole('button', { name: /Reassign|Assign/ }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Reassign Ada',
      'Assign a speaker',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Assign a speaker' }));
    expect(props.palette.open).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }), expect.any(HTMLElement));
  });
});
