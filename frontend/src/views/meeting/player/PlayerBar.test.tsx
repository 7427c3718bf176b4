import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { useToastStore } from '../../../stores/toastStore';
import { MeetingDetailProvider } from '../detail/MeetingDetailContext';
import type { AudioPlayerState, ChapterEditorHandle, MeetingDetail, StoredSegment, TranscriptScrollHandle } from '../types';
import { useChaptersRegeneration } from './chapters';
import { noteMarkers, PlayerBar, playerBarKind, type PlayerBarProps } from './PlayerBar';
import { TransportButton } from './TransportButton';
import { type Answer, meetingPage } from '../testing/meetingPage';
import { segment } from '../testing/fixtures';

const seg = (id: string, startTime: number, endTime = startTime + 4): StoredSegment =>
  segment(id, 'we should ship the idea', { source: 'mic', startTime, endTime });

const playable: AudioPlayerState = { hasAudio: true, isLoaded: true, isProcessing: false, isPlaying: false, duration: 600 };

function setup(props: Partial<PlayerBarProps> = {}, player: Partial<AudioPlayerState> = {}, answers: Record<string, Answer> = {}) {
  const page = meetingPage({ llm_update_chapters: () => null, ...answers });
  const controls = { play: vi.fn(), pause: vi.fn(), toggle: vi.fn(), seek: vi.fn(), seekToMeetingTime: vi.fn(), seekToSegment: vi.fn(), stop: vi.fn() };
  const chapterEditor = { current: {} as ChapterEditorHandle };
  const transcriptScroll = { current: { scrollToSegment: vi.fn(() => true) } as TranscriptScrollHandle };
  const detail = {
    meetingId: 'm1',
    audioPlayer: { state: { ...playable, ...player }, controls },
    chapterEditor,
    transcriptScroll,
  } as unknown as MeetingDetail;
  const onTimeJump = vi.fn();
  const onSplitAt = vi.fn();
  const all: PlayerBarProps = {
    kind: 'ended',
    meetingId: 'm1',
    meetingStart: 1_000_000,
    notes: [],
    committedSegments: [seg('s1', 10), seg('s2', 100), seg('s3', 300)],
    pendingSegments: [],
    chapters: [
      { timestamp: '00:01:00', title: 'Intro' },
      { timestamp: '00:05:00', title: '' },
    ],
    chaptersRegenerating: false,
    duration: 600,
    onTimeJump,
    onSplitAt,
    ...props,
  };
  const Page = page.wrapper;
  const view = render(
    <Page>
      <MeetingDetailProvider value={detail}>
        <PlayerBar {...all} />
      </MeetingDetailProvider>
    </Page>,
  );
  return { page, controls, chapterEditor, transcriptScroll, onTimeJump, onSplitAt, view };
}

const strip = () => screen.getByTestId('timeline-strip');
const menuLabels = () => screen.queryAllByRole('menuitem').map((m) => m.textContent);

beforeEach(() => {
  usePlaybackStore.setState({ meetingTime: 0, activeSegmentId: null, segments: [] });
  // A 600 px wide strip: one pixel per second of a 600 s meeting.
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 600, height: 39, right: 600, bottom: 39, x: 0, y: 0, toJSON: () => ({}) });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useToastStore.setState({ toasts: [] });
});

describe('which bar', () => {
  it.each([
    ['recording', false, 'live'],
    ['restarting', false, 'live'],
    ['scheduled', true, 'live'],
    ['processing', false, 'ended'],
    ['ended', false, 'ended'],
    ['scheduled', false, null],
    ['starting', false, null],
    ['crashed', false, null],
  ])('a %s meeting (live %s) has the %s bar', (state, isLive, kind) => {
    expect(playerBarKind({ id: 'm', title: null, state, startedAt: 0, endedAt: 0 }, isLive)).toBe(kind);
  });

  it.each([
    [true, 'ended'],
    [false, null],
  ])('a failed meeting that kept work (%s) has the %s bar', (kept, kind) => {
    expect(playerBarKind({ id: 'm', title: null, state: 'failed', startedAt: 0, endedAt: null }, false, kept)).toBe(kind);
  });

  it('marks notes with a start time, with the first 80 characters', () => {
    const note = (id: string, startTime: number | null, text = 'n') => ({ id, meetingId: 'm', segmentId: null, text, startTime, createdAt: 0, updatedAt: 0 });
    expect(noteMarkers([note('a', 12, 'x'.repeat(100)), note('b', null)])).toEqual([{ id: 'a', time: 12, text: 'x'.repeat(80) }]);
  });
});

describe('transport button', () => {
  it.each([
    ['recording', 'Playback is available when the recording ends'],
    ['processing', 'Audio processing'],
    ['no-audio', 'No audio available'],
    ['audio-off', 'Audio recording is off'],
  ] as const)('%s shows "%s" and cannot be pressed', (state, label) => {
    const onToggle = vi.fn();
    render(<TransportButton state={state} playing={false} onToggle={onToggle} />);
    fireEvent.click(screen.getByLabelText(label));
    expect(onToggle).not.toHaveBeenCalled();
  });

  it('toggles when playable and is named by what a press does', () => {
    const onToggle = vi.fn();
    const { rerender } = render(<TransportButton state="playable" playing={false} onToggle={onToggle} />);
    fireEvent.click(screen.getByRole('button', { name: 'Play' }));
    expect(onToggle).toHaveBeenCalledOnce();
    rerender(<TransportButton state="playable" playing onToggle={onToggle} />);
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
  });
});

describe('ended bar', () => {
  it('a press seeks: jumps the transcript, moves the playhead and seeks the player', () => {
    const { onTimeJump, controls } = setup();
    fireEvent.mouseDown(strip(), { button: 0, clientX: 150 });
    expect(onTimeJump).toHaveBeenCalledWith(150);
    expect(controls.seekToMeetingTime).toHaveBeenCalledWith(150);
    expect(strip().getAttribute('aria-valuenow')).toBe('150');
    expect(screen.getByTestId('player-position').textContent).toBe('2:30 / 10:00');
  });

  it('without playable audio a press only jumps the transcript', () => {
    const { onTimeJump, controls } = setup({}, { isLoaded: false, hasAudio: false });
    fireEvent.mouseDown(strip(), { button: 0, clientX: 150 });
    expect(onTimeJump).toHaveBeenCalledWith(150);
    expect(controls.seekToMeetingTime).not.toHaveBeenCalled();
    expect(screen.getByLabelText('No audio available')).toBeTruthy();
  });

  it('keys step the playhead: Page Up at the end stays there, Home goes to 0', () => {
    const { onTimeJump } = setup();
    expect(strip().getAttribute('aria-label')).toBe('Playback timeline');
    fireEvent.keyDown(strip(), { key: 'End' });
    fireEvent.keyDown(strip(), { key: 'PageUp' });
    fireEvent.keyDown(strip(), { key: 'Home' });
    fireEvent.keyDown(strip(), { key: 'ArrowRight', shiftKey: true });
    expect(onTimeJump.mock.calls.map((c) => c[0])).toEqual([600, 600, 0, 30]);
  });

  it('hovering shows the pointer time in the caption and names the chapter under it', () => {
    setup();
    fireEvent.mouseMove(strip(), { clientX: 400 });
    expect(screen.getByTestId('hover-pointer')).toBeTruthy();
    expect(screen.getByTestId('player-position').textContent).toBe('6:40 / 10:00');
    expect(screen.getByText('Untitled chapter')).toBeTruthy();
    fireEvent.mouseLeave(strip());
    expect(screen.queryByTestId('hover-pointer')).toBeNull();
  });

  it.each([
    ['before the first line', 5, ['Play from here', 'Split meeting here', 'Start a chapter here']],
    ['within 2 s after a chapter start', 61.5, ['Play from here', 'Split meeting here']],
    ['after the last line starts', 350, ['Play from here', 'Start a chapter here']],
  ])('the context menu %s', (_name, x, labels) => {
    setup();
    fireEvent.contextMenu(strip(), { clientX: x });
    expect(menuLabels()).toEqual(labels);
  });

  it('"Split meeting here" never offers the first line', () => {
    setup({ committedSegments: [seg('s1', 10)] });
    fireEvent.contextMenu(strip(), { clientX: 5 });
    expect(menuLabels()).not.toContain('Split meeting here');
  });

  it('"Split meeting here" requests a split at the next line and scrolls to it', () => {
    const { onSplitAt, transcriptScroll } = setup();
    fireEvent.contextMenu(strip(), { clientX: 50 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Split meeting here' }));
    expect(onSplitAt).toHaveBeenCalledWith('s2', 100);
    expect(transcriptScroll.current.scrollToSegment).toHaveBeenCalledWith('s2', { align: 'center', behavior: 'smooth' });
  });

  it('"Play from here" plays from the time', () => {
    const { controls } = setup();
    fireEvent.contextMenu(strip(), { clientX: 200 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Play from here' }));
    expect(controls.seekToSegment).toHaveBeenCalledWith(200);
  });

  it('in focus mode and without audio or chapters editing the menu does not open', () => {
    setup({ canSplit: false, meetingId: '' }, { hasAudio: false, isLoaded: false });
    fireEvent.contextMenu(strip(), { clientX: 200 });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('chapters on the bar', () => {
  it('draws ticks after 0 and steps between chapters', () => {
    const { controls } = setup();
    expect(screen.getAllByTestId('chapter-tick')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Previous chapter' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Next chapter' }));
    expect(controls.seekToMeetingTime).toHaveBeenLastCalledWith(60);
  });

  it('registers the chapter editor; "Start a chapter here" opens the index with the new title field', () => {
    const { chapterEditor } = setup();
    expect(chapterEditor.current.startChapterAt).toBeTypeOf('function');
    fireEvent.contextMenu(strip(), { clientX: 200.7 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Start a chapter here' }));
    const field = screen.getByPlaceholderText('Chapter title');
    expect(document.activeElement).toBe(field);
    expect(screen.getByText('3:20')).toBeTruthy();
  });

  it('the index lists the chapters; pressing one seeks and closes it', () => {
    const { controls } = setup();
    fireEvent.click(screen.getByText('2 chapters'));
    expect(screen.getByRole('list', { name: 'Chapters' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Rename Intro' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Jump to Untitled chapter' }));
    expect(controls.seekToMeetingTime).toHaveBeenLastCalledWith(300);
    expect(screen.queryByRole('list', { name: 'Chapters' })).toBeNull();
  });

  it('renaming in the index saves the whole list on Enter', async () => {
    const { page } = setup();
    fireEvent.click(screen.getByText('2 chapters'));
    fireEvent.click(screen.getByRole('button', { name: 'Rename Intro' }));
    const field = screen.getByPlaceholderText('Chapter title') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Welcome' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(async () => {});
    expect(page.callsOf('llm_update_chapters')).toEqual([
      { meetingId: 'm1', chapters: [{ timestamp: '00:01:00', title: 'Welcome' }, { timestamp: '00:05:00', title: '' }] },
    ]);
  });

  it('during a regeneration the ticks disappear, the caption reworks and adding is impossible', () => {
    const { chapterEditor } = setup({ chaptersRegenerating: true });
    expect(screen.queryAllByTestId('chapter-tick')).toHaveLength(0);
    expect(screen.getByText('Reworking chapters')).toBeTruthy();
    expect(chapterEditor.current.startChapterAt).toBeUndefined();
    fireEvent.contextMenu(strip(), { clientX: 200 });
    expect(menuLabels()).not.toContain('Start a chapter here');
  });
});

describe('live bar', () => {
  it('shows the elapsed time on a 5 minute axis and a press only jumps the transcript', () => {
    vi.useFakeTimers({ now: 1_000_120_000 });
    const { onTimeJump, controls } = setup({ kind: 'live', meetingStart: 1_000_000 }, { isLoaded: false });
    expect(strip().getAttribute('aria-label')).toBe('Recording timeline');
    expect(strip().getAttribute('aria-valuenow')).toBe('120');
    expect(screen.getByTestId('player-position').textContent).toBe('2:00');
    expect(screen.getByLabelText('Playback is available when the recording ends')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Jump to start' }).hasAttribute('disabled')).toBe(true);
    fireEvent.mouseDown(strip(), { button: 0, clientX: 300 });
    expect(onTimeJump).toHaveBeenCalledWith(150);
    expect(controls.seekToMeetingTime).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(181_000));
    expect(screen.getByTestId('player-position').textContent).toBe('5:01');
    fireEvent.keyDown(strip(), { key: 'End' });
    expect(onTimeJump).toHaveBeenLastCalledWith(360);
  });
});

describe('chapter regeneration', () => {
  it.each([
    [() => true, 'success', 'Chapters regenerated', 'Fresh chapters from the transcript.'],
    [() => Promise.reject('Already generating. Try again in a moment.'), 'error', "Couldn't regenerate chapters", 'Already generating. Try again in a moment.'],
  ])('%#: toasts the outcome and runs once at a time', async (answer, level, title, message) => {
    const page = meetingPage({ llm_regenerate_chapters: answer });
    const { result } = renderHook(() => useChaptersRegeneration('m1'), { wrapper: page.wrapper });
    act(() => {
      result.current.regenerate();
      result.current.regenerate();
    });
    expect(result.current.isRegenerating).toBe(true);
    await act(async () => {});
    expect(page.callsOf('llm_regenerate_chapters')).toHaveLength(1);
    expect(result.current.isRegenerating).toBe(false);
    expect(useToastStore.getState().toasts).toMatchObject([{ level, title, message }]);
  });
});
