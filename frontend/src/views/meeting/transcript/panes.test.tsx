import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useMemo, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEngineStore, type LiveSegment } from '../../../stores/engineStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useToastStore } from '../../../stores/toastStore';
import { useEngineLayoutLines, useLiveTextOf } from '../detail/liveSegments';
import type { TranscriptLine } from '../types';
import { HistoricalTranscriptPane } from './HistoricalTranscriptPane';
import { LiveTranscriptPane } from './LiveTranscriptPane';
import { noteRecord, paneDetail, segment } from '../testing/fixtures';
import { paneProps } from '../testing/paneProps';
import { meetingPage, renderInPage } from '../testing/meetingPage';
import { giveViewport } from '../testing/viewport';

const initialSettings = useSettingsStore.getState();

beforeEach(() => {
  giveViewport();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  useToastStore.setState({ toasts: [] });
  useEngineStore.setState({ segments: [] });
  useSettingsStore.setState(initialSettings, true);
});

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
const lineText = (text: string) => screen.getByText(text, { selector: '[data-line-text]' });

function caretAt(el: HTMLElement, offset: number) {
  const sel = document.getSelection()!;
  sel.removeAllRanges();
  const range = document.createRange();
  range.setStart(el.firstChild!, offset);
  range.collapse(true);
  sel.addRange(range);
}

describe('historical pane: editing in place', () => {
  const lines = () => [segment('a', 'first line'), segment('b', 'second line', { startTime: 2, endTime: 4 })];

  it('stores a changed text on blur, and nothing when it is unchanged', async () => {
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({}, { segments: lines() }) });
    const el = lineText('first line');
    fireEvent.focus(el);
    fireEvent.blur(el);
    el.textContent = 'first words';
    fireEvent.input(el);
    fireEvent.blur(el);
    await settle();
    expect(fake.callsOf('db_update_segment_text')).toEqual([{ segmentId: 'a', text: 'first words', wordTimings: null }]);
  });

  it('splits a line at the caret with Enter, and does nothing at either end', async () => {
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({}, { segments: lines() }) });
    const el = lineText('first line');
    caretAt(el, 10);
    fireEvent.keyDown(el, { key: 'Enter' });
    caretAt(el, 0);
    fireEvent.keyDown(el, { key: 'Enter' });
    expect(fake.callsOf('db_split_segment')).toEqual([]);
    caretAt(el, 6);
    fireEvent.keyDown(el, { key: 'Enter' });
    await settle();
    expect(fake.callsOf('db_split_segment')).toEqual([
      { segmentId: 'a', newId: expect.any(String), textBefore: 'first ', textAfter: 'line', splitOffset: 6 },
    ]);
    // The caret moves to the start of the new line on the next frame.
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(document.activeElement).toBe(lineText('line'));
    expect(document.getSelection()!.focusOffset).toBe(0);
  });

  it('merges a line into the one above with Backspace at its start', async () => {
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({}, { segments: lines() }) });
    const el = lineText('second line');
    caretAt(el, 0);
    fireEvent.keyDown(el, { key: 'Backspace' });
    await settle();
    expect(fake.callsOf('db_merge_segments')).toEqual([{ absorbingId: 'a', deletedId: 'b' }]);
    expect(lineText('first line second line')).toBeTruthy();
    // The caret lands just after the joining space.
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(document.activeElement).toBe(lineText('first line second line'));
    expect(document.getSelection()!.focusOffset).toBe('first line '.length);
  });
});

describe('historical pane: local state', () => {
  it('keeps a local edit when the roster changes before the transcript is fetched again', async () => {
    const segments = [segment('a', 'first line', { speakerId: 's1' })];
    const detail = paneDetail({}, { segments, speakers: [{ id: 's1', label: 'Ann', color: 1 }] });
    const view = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    const el = lineText('first line');
    el.textContent = 'edited line';
    fireEvent.input(el);
    fireEvent.blur(el);
    await settle();
    view.rerender(<HistoricalTranscriptPane {...paneProps()} />);
    const recoloured = { ...detail, speakers: [{ id: 's1', label: 'Ann Lee', color: 4 }] };
    view.rerenderWith(<HistoricalTranscriptPane {...paneProps()} />, recoloured);
    expect(screen.getByText('Ann Lee')).toBeTruthy();
    expect(lineText('edited line')).toBeTruthy();
  });

  it('marks the player bar’s selection important, or unmarks it when every line already is', async () => {
    const detail = paneDetail({}, { segments: [segment('a', 'one', { important: true }), segment('b', 'two', { startTime: 2 })] });
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    act(() => detail.transcriptActions.current.toggleImportant!(['a', 'b']));
    act(() => detail.transcriptActions.current.toggleImportant!(['a', 'b']));
    await settle();
    expect(fake.callsOf('db_update_segment_annotations')).toEqual([
      { segmentId: 'b', important: true, redacted: false },
      { segmentId: 'a', important: false, redacted: false },
      { segmentId: 'b', important: false, redacted: false },
    ]);
  });
});

describe('the speaker palette', () => {
  it('notes one tap per opening', async () => {
    const detail = paneDetail({}, { segments: [segment('a', 'one', { speakerId: 's1', speakerLabel: 'Ann' }), segment('b', 'two', { startTime: 2 })] });
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    fireEvent.click(screen.getByLabelText('Reassign speaker: Ann'));
    fireEvent.click(screen.getByLabelText('Assign a speaker: Unassigned'));
    await settle();
    expect(fake.callsOf('db_note_segment_tap')).toEqual([{ segmentId: 'a' }, { segmentId: 'b' }]);
  });
});

describe('historical pane: times', () => {
  const start = new Date(2026, 0, 5, 9, 0, 0).getTime() / 1000;

  it('shows relative, unclickable times for an imported meeting', () => {
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({ source: 'imported', startedAt: start }, { segments: [segment('a', 'hi', { startTime: 75 })] }) });
    expect(screen.getByText('+01:15').tagName).toBe('SPAN');
  });

  it('plays from a clicked wall-clock time and switches that row to relative time', () => {
    const detail = paneDetail({ startedAt: start }, { segments: [segment('a', 'hi', { startTime: 75 })] });
    detail.audioPlayer.state.hasAudio = true;
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    fireEvent.click(screen.getByText('09:01'));
    expect(detail.audioPlayer.controls.seekToSegment).toHaveBeenCalledWith(75);
    expect(screen.getByText('+01:15')).toBeTruthy();
  });

  it('navigates to the nearest line and highlights it for 1500 ms', () => {
    vi.useFakeTimers();
    const detail = paneDetail({}, { segments: [segment('a', 'one'), segment('b', 'two', { startTime: 10 })] });
    const props = paneProps();
    const view = renderInPage(<HistoricalTranscriptPane {...props} />, {}, { detail: detail });
    act(() => detail.transcriptScroll.current.navigateToTime!(8));
    expect(props.onTabChange).toHaveBeenCalledWith('transcript');
    expect(view.container.querySelector('.segment-highlight')?.getAttribute('data-segment-id')).toBe('b');
    act(() => vi.advanceTimersByTime(1500));
    expect(view.container.querySelector('.segment-highlight')).toBeNull();
  });
});

describe('historical pane: navigating from another tab', () => {
  it('waits for the transcript to be drawn, then scrolls the line into view', () => {
    vi.useFakeTimers();
    const scrollTo = vi.fn();
    Object.defineProperty(Element.prototype, 'scrollTo', { value: scrollTo, configurable: true, writable: true });
    vi.spyOn(Element.prototype, 'scrollHeight', 'get').mockReturnValue(20000);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(40);
    const segments = Array.from({ length: 300 }, (_, i) => segment(`l${i}`, `line ${i}`, { startTime: i * 10 }));
    const detail = paneDetail({}, { segments });
    const view = renderInPage(<HistoricalTranscriptPane {...paneProps('transcript')} />, {}, { detail: detail });
    view.rerender(<HistoricalTranscriptPane {...paneProps('summary')} />);
    scrollTo.mockClear();
    act(() => detail.transcriptScroll.current.navigateToTime!(2500));
    expect(scrollTo).not.toHaveBeenCalled();
    view.rerender(<HistoricalTranscriptPane {...paneProps('transcript')} />);
    act(() => vi.advanceTimersByTime(100));
    expect(scrollTo).toHaveBeenCalled();
    expect(scrollTo.mock.lastCall![0].top).toBeGreaterThan(1000);
  });
});

describe('historical pane: speaker overlay', () => {
  it('takes speaker events for listed lines, labelled from the roster', async () => {
    const fake = meetingPage();
    const detail = paneDetail({}, { segments: [segment('a', 'hello')], speakers: [{ id: 's1', label: 'Ann', color: 3 }] });
    fake.render(<HistoricalTranscriptPane {...paneProps()} />, detail);
    await settle();
    expect(screen.getByText('Unassigned')).toBeTruthy();
    act(() => {
      fake.emit('speaker:assigned', { segmentId: 'zz', speakerId: 's1', speakerLabel: 'Nobody' });
      fake.emit('speaker:assigned', { segmentId: 'a', speakerId: 's1', speakerLabel: 'Old name' });
    });
    expect(screen.getByText('Ann')).toBeTruthy();
    act(() => fake.emit('speaker:batch_assigned', { assignments: [], unassignments: ['a'] }));
    expect(screen.getByText('Unassigned')).toBeTruthy();
  });
});

describe('speaker avatars', () => {
  it('plays the settling ring only for a line that becomes matched while shown', async () => {
    const fake = meetingPage();
    const detail = paneDetail(
      {},
      { segments: [segment('a', 'hello'), segment('b', 'known', { startTime: 2, speakerId: 's1' })], speakers: [{ id: 's1', label: 'Ann', color: 3 }] },
    );
    const { container } = fake.render(<HistoricalTranscriptPane {...paneProps()} />, detail);
    await settle();
    const avatarOf = (id: string) => container.querySelector(`[data-segment-id="${id}"] [data-ring]`) as HTMLElement;
    expect(avatarOf('a').dataset.state).toBe('unassigned');
    expect(avatarOf('b').dataset.state).toBeUndefined();
    act(() => fake.emit('speaker:assigned', { segmentId: 'a', speakerId: 's1', speakerLabel: 'Ann' }));
    expect(avatarOf('a').dataset.state).toBe('matched');
  });
});

describe('historical pane: find', () => {
  const detail = () => paneDetail({}, { segments: [segment('a', 'aaa'), segment('b', 'no match', { startTime: 3 })] });

  it('opens with Ctrl+F, counts overlapping matches, wraps and closes with Escape', () => {
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail() });
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    const input = screen.getByPlaceholderText('Find in transcript…');
    fireEvent.change(input, { target: { value: 'AA' } });
    expect(screen.getByText('1 of 2')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(screen.getByText('2 of 2')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByText('1 of 2')).toBeTruthy();
    fireEvent.change(input, { target: { value: 'zzz' } });
    expect(screen.getByText('No results')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Find in transcript…')).toBeNull();
  });

  it('is offered only for an ended meeting', () => {
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({ state: 'processing' }, { segments: [segment('a', 'aaa')] }) });
    expect((screen.getByLabelText('Find in transcript') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(screen.queryByPlaceholderText('Find in transcript…')).toBeNull();
  });
});

describe('historical pane: speaker filter and split handles', () => {
  it('shows only the chosen speakers’ lines', () => {
    const detail = paneDetail(
      {},
      { segments: [segment('a', 'from ann', { speakerId: 's1' }), segment('b', 'from nobody', { startTime: 2 })], speakers: [{ id: 's1', label: 'Ann', color: 1 }] },
    );
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    fireEvent.click(screen.getByLabelText('Filter by speaker'));
    fireEvent.click(screen.getByRole('option', { name: /Unassigned/ }).querySelector('button')!);
    expect(screen.queryByText('from ann')).toBeNull();
    expect(lineText('from nobody')).toBeTruthy();
  });

  it('puts a split handle above every line but the first, and asks for the split at the line', () => {
    vi.useFakeTimers();
    const request = vi.fn();
    const detail = paneDetail({}, { segments: [segment('a', 'one'), segment('b', 'two', { startTime: 2 }), segment('c', 'three', { startTime: 4 })] });
    const { container } = renderInPage(<HistoricalTranscriptPane {...paneProps('transcript', { split: { pendingSegmentId: null, request } })} />, {}, { detail: detail });
    const handles = container.querySelectorAll('[data-split-handle]');
    expect(handles).toHaveLength(2);
    fireEvent.pointerEnter(handles[0]!);
    expect(screen.queryByLabelText('Split recording here')).toBeNull();
    act(() => vi.advanceTimersByTime(500));
    fireEvent.click(screen.getByLabelText('Split recording here'));
    expect(request).toHaveBeenCalledWith('b', 2);
  });
});

describe('copying the tab', () => {
  it('copies the plain transcript through the clipboard and shows the check mark', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const fake = meetingPage({ db_get_formatted_transcript: () => 'Ann: hello' });
    fake.render(<HistoricalTranscriptPane {...paneProps()} />, paneDetail({}, { segments: [segment('a', 'hello')] }));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const button = screen.getByLabelText('Copy transcript');
    fireEvent.click(button);
    await settle();
    expect(fake.callsOf('db_get_formatted_transcript')).toEqual([{ meetingId: 'm1', options: { format: 'plain' } }]);
    expect(writeText).toHaveBeenCalledWith('Ann: hello');
    expect(button.querySelector('.lucide-check')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1999));
    expect(button.querySelector('.lucide-check')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(button.querySelector('.lucide-check')).toBeNull();
  });

  it('stays silent when the clipboard refuses', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) }, configurable: true });
    const fake = meetingPage({ db_get_formatted_transcript: () => 'text' });
    fake.render(<HistoricalTranscriptPane {...paneProps()} />, paneDetail({}, { segments: [segment('a', 'hello')] }));
    const button = screen.getByLabelText('Copy transcript');
    fireEvent.click(button);
    await settle();
    expect(button.querySelector('.lucide-check')).toBeNull();
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it('says there is nothing to copy yet for an empty answer', async () => {
    const fake = meetingPage({ db_get_formatted_transcript: () => '  ' });
    fake.render(<HistoricalTranscriptPane {...paneProps()} />, paneDetail({}, { segments: [segment('a', 'hello')] }));
    fireEvent.click(screen.getByLabelText('Copy transcript'));
    await settle();
    expect(useToastStore.getState().toasts).toMatchObject([{ level: 'info', title: 'Nothing to copy yet' }]);
  });
});

describe('toolbar', () => {
  const lines = [segment('a', 'hello')];

  it.each([
    ['transcript', 'ended', { copy: true, find: true }],
    ['transcript', 'processing', { copy: false, find: false }],
    ['summary', 'ended', { copy: false }],
    ['insights', 'ended', {}],
  ] as const)('on the %s tab of a %s meeting', (tab, state, expected) => {
    renderInPage(<HistoricalTranscriptPane {...paneProps(tab)} />, {}, { detail: paneDetail({ state }, { segments: lines }) });
    const copy = screen.queryByLabelText(/^Copy /) as HTMLButtonElement | null;
    if ('copy' in expected) expect(copy?.disabled).toBe(!expected.copy);
    else expect(copy).toBeNull();
    const find = screen.queryByLabelText('Find in transcript') as HTMLButtonElement | null;
    if ('find' in expected) expect(find?.disabled).toBe(!expected.find);
    else expect(find).toBeNull();
    expect((screen.getByLabelText('Screenshots are available while recording') as HTMLButtonElement).disabled).toBe(true);
  });

  it('offers the layout switch only with the prose experiment, and a choice writes the setting', () => {
    const update = vi.fn();
    useSettingsStore.setState({ settings: { experimental: { proseTranscript: false } }, update });
    const view = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({}, { segments: lines }) });
    expect(screen.queryByRole('group', { name: 'Transcript view' })).toBeNull();
    act(() => useSettingsStore.setState({ settings: { experimental: { proseTranscript: true }, transcriptLayout: 'rows' } }));
    view.rerender(<HistoricalTranscriptPane {...paneProps()} />);
    fireEvent.click(screen.getByText('Prose'));
    expect(update).toHaveBeenCalledWith({ transcriptLayout: 'flow' });
  });

  it('lets the live pane capture screenshots and find', () => {
    renderInPage(<LiveTranscriptPane {...paneProps()} lines={[]} committed={[]} pending={[]} />, {}, { detail: paneDetail({ state: 'recording' }) });
    expect((screen.getByLabelText('Capture screenshot') as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByLabelText('Find in transcript') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('empty transcript', () => {
  it.each([
    ['scheduled', 'Nothing here yet. Once this recording starts, the transcript will fill in as people talk.'],
    ['ended', 'No speech was picked up during this recording.'],
  ])('of a %s meeting', (state, text) => {
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({ state }) });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('while live', () => {
    renderInPage(<LiveTranscriptPane {...paneProps()} lines={[]} committed={[]} pending={[]} />, {}, { detail: paneDetail({ state: 'recording' }) });
    expect(screen.getByText("Waiting for speech to come through. It'll appear here as people talk.")).toBeTruthy();
  });
});

describe('live pane', () => {
  const live = (id: string, text: string, state: 'pending' | 'committed', startTime = 0): LiveSegment => ({
    ...(segment(id, text, { startTime }) as unknown as LiveSegment),
    state,
    speakerLabel: null,
    manualAssignment: false,
  });

  function LivePane() {
    const segments = useEngineStore((s) => s.segments) as unknown as TranscriptLine[];
    const committed = segments.filter((s) => s.state === 'committed');
    return <LiveTranscriptPane {...paneProps()} lines={segments} committed={committed} pending={segments.filter((s) => s.state !== 'committed')} />;
  }

  it('draws a pending line only once it has words, in place', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed'), live('p', '', 'pending', 2)] });
    const { container } = renderInPage(<LivePane />, {}, { detail: paneDetail({ state: 'recording' }) });
    expect(container.querySelectorAll('[data-segment-id]')).toHaveLength(1);
    act(() => useEngineStore.getState().dispatch({ type: 'segmentPatched', id: 'p', patch: { text: 'now talking' } }));
    const rows = [...container.querySelectorAll<HTMLElement>('[data-segment-id]')].map((r) => r.dataset.segmentId);
    expect(rows).toEqual(['a', 'p']);
    expect(screen.getByText('Listening…')).toBeTruthy();
  });

  it('edits a committed line through the engine store', async () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed')] });
    const fake = renderInPage(<LivePane />, {}, { detail: paneDetail({ state: 'recording' }) });
    const el = lineText('said before');
    el.textContent = '   ';
    fireEvent.input(el);
    fireEvent.blur(el);
    await settle();
    expect(useEngineStore.getState().segments).toEqual([]);
    expect(fake.callsOf('db_delete_segment')).toEqual([{ segmentId: 'a' }]);
  });

  // The frame's path: layout lines that stay the same while text grows, and a
  // new map of pending text with every word.
  const framePane = paneProps('transcript');
  function FramedLivePane({ onRowRender }: { onRowRender(id: string): void }) {
    const lines = useEngineLayoutLines() as unknown as TranscriptLine[];
    const liveTextOf = useLiveTextOf();
    const committed = useMemo(() => lines.filter((l) => l.state === 'committed'), [lines]);
    const pending = useMemo(() => lines.filter((l) => l.state !== 'committed'), [lines]);
    return (
      <LiveTranscriptPane {...framePane} lines={lines} committed={committed} pending={pending} liveTextOf={liveTextOf} onRowRender={onRowRender} />
    );
  }

  it('redraws only the pending row for each word the frame hands over, then shows the committed text', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed'), live('b', 'and more', 'committed', 1), live('p', 'now', 'pending', 2)] });
    const renders: string[] = [];
    const { container } = renderInPage(<FramedLivePane onRowRender={(id) => renders.push(id)} />, {}, { detail: paneDetail({ state: 'recording' }) });
    const patch = (fields: Partial<LiveSegment>) => act(() => useEngineStore.getState().dispatch({ type: 'segmentPatched', id: 'p', patch: fields }));
    renders.length = 0;
    patch({ text: 'now we' });
    patch({ text: 'now we talk' });
    expect(renders).toEqual(['p', 'p']);
    expect(screen.getByText('now we talk', { selector: '[data-line-text]' })).toBeTruthy();
    patch({ state: 'committed', text: 'now we talk, done' });
    expect(lineText('now we talk, done').getAttribute('role')).toBe('textbox');
    expect(container.querySelectorAll('[data-segment-id]')).toHaveLength(3);
  });

  it('draws each row an appended line changes once: the line that commits and the new pending one', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed'), live('p', 'now', 'pending', 1)] });
    const renders: string[] = [];
    const { container } = renderInPage(<FramedLivePane onRowRender={(id) => renders.push(id)} />, {}, { detail: paneDetail({ state: 'recording' }) });
    renders.length = 0;
    act(() => {
      const { dispatch } = useEngineStore.getState();
      dispatch({ type: 'segmentPatched', id: 'p', patch: { state: 'committed', text: 'now said' } });
      dispatch({ type: 'segmentInserted', afterId: 'p', segment: live('q', 'next words', 'pending', 2) });
    });
    expect(renders.sort()).toEqual(['p', 'q']);
    expect(lineText('now said').getAttribute('role')).toBe('textbox');
    expect(screen.getByText('next words', { selector: '[data-line-text]' })).toBeTruthy();
    expect(container.querySelectorAll('[data-segment-id]')).toHaveLength(3);
  });

  it('leaves the tab bar and its actions as they were when a line arrives, and redraws them when they change', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed'), live('p', 'now', 'pending', 1)] });
    const tabBar = vi.fn((actions: ReactNode) => <div data-testid="tab-bar">{actions}</div>);
    const pane = { ...paneProps('transcript'), renderTabBar: tabBar };
    function Framed() {
      const lines = useEngineLayoutLines() as unknown as TranscriptLine[];
      const liveTextOf = useLiveTextOf();
      const committed = useMemo(() => lines.filter((l) => l.state === 'committed'), [lines]);
      const pending = useMemo(() => lines.filter((l) => l.state !== 'committed'), [lines]);
      return <LiveTranscriptPane {...pane} lines={lines} committed={committed} pending={pending} liveTextOf={liveTextOf} />;
    }
    renderInPage(<Framed />, {}, { detail: paneDetail({ state: 'recording' }) });
    const drawn = tabBar.mock.calls.length;
    act(() => {
      const { dispatch } = useEngineStore.getState();
      dispatch({ type: 'segmentPatched', id: 'p', patch: { state: 'committed', text: 'now said' } });
      dispatch({ type: 'segmentInserted', afterId: 'p', segment: live('q', 'next words', 'pending', 2) });
    });
    act(() => useEngineStore.getState().dispatch({ type: 'segmentPatched', id: 'q', patch: { text: 'next words and more' } }));
    expect(tabBar.mock.calls.length).toBe(drawn);
    fireEvent.click(screen.getByRole('button', { name: 'Find in transcript' }));
    expect(tabBar.mock.calls.length).toBeGreaterThan(drawn);
    expect(screen.getByPlaceholderText('Find in transcript…')).toBeTruthy();
  });

  it('ticks the lines that carry notes, also as lines arrive and commit after them', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed'), live('b', 'and more', 'committed', 1), live('p', 'now', 'pending', 2)] });
    const notes = [noteRecord({ id: 'n1', segmentId: 'b', startTime: 1 })];
    // Rows measure as one line each, so that the list has a height to place ticks in.
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(40);
    const { container } = renderInPage(<FramedLivePane onRowRender={() => {}} />, {}, { detail: paneDetail({ state: 'recording' }, { notes }) });
    const ticks = () => container.querySelectorAll('[aria-hidden] > span.bg-accent').length;
    expect(ticks()).toBe(1);
    act(() => {
      const { dispatch } = useEngineStore.getState();
      dispatch({ type: 'segmentPatched', id: 'p', patch: { state: 'committed', text: 'now said' } });
      dispatch({ type: 'segmentInserted', afterId: 'p', segment: live('q', 'next words', 'pending', 3) });
    });
    expect(ticks()).toBe(1);
    act(() => useEngineStore.getState().dispatch({ type: 'segmentDeleted', id: 'a' }));
    expect(ticks()).toBe(1);
    act(() => useEngineStore.getState().dispatch({ type: 'segmentDeleted', id: 'b' }));
    expect(ticks()).toBe(0);
  });

  it('stops following on a wheel up and follows again from "Jump to latest"', () => {
    useEngineStore.setState({ segments: [live('a', 'said before', 'committed')] });
    const { container } = renderInPage(<LivePane />, {}, { detail: paneDetail({ state: 'recording' }) });
    const scroller = container.querySelector('[data-transcript-scroller]')!;
    expect(screen.queryByText('Jump to latest')).toBeNull();
    fireEvent.wheel(scroller, { deltaY: -40 });
    fireEvent.click(screen.getByText('Jump to latest'));
    expect(screen.queryByText('Jump to latest')).toBeNull();
  });
});
