import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRef, useState } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ContextMenu } from '../../../components/shared/ContextMenu';
import { Popover } from '../../../components/shared/Popover';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useAudioAvailabilityStore } from '../detail/audioAvailability';
import { MeetingView } from '../MeetingView';
import { MeetingReadyGate, GATE_TIMEOUT_MS, hasRecording } from './MeetingReadyGate';
import { hasSavedSummary } from './SinglePaneView';
import { effectiveTab, visibleTabs } from './tabs';
import { jumpTranscriptTo } from './timeJump';
import { columnFits, isEditableTarget, sideLayout, useDetailPanelLayout } from './useDetailPanelLayout';
import { chromeOf, endedMeetingAnswers, meetingRow } from '../testing/fixtures';
import { type Answer, flush, meetingPage } from '../testing/meetingPage';

const never = () => new Promise(() => {});

beforeEach(() => {
  useAudioAvailabilityStore.setState({ known: {}, inFlight: {} });
  useSettingsStore.setState({ settings: null });
  useFocusModeStore.setState({ active: false });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('meeting ready gate', () => {
  const gate = (answers: Record<string, Answer>) => {
    const page = meetingPage(answers);
    render(page.wrap(<MeetingReadyGate meetingId="m1"><p>screen</p></MeetingReadyGate>));
    return page;
  };

  it('shows the screen after 300 ms when the data is slow', async () => {
    vi.useFakeTimers();
    gate({ db_get_meeting_chrome: never, audio_has_audio: never });
    await act(() => vi.advanceTimersByTimeAsync(GATE_TIMEOUT_MS - 1));
    expect(screen.queryByText('screen')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText('screen')).toBeTruthy();
  });

  it('opens as soon as every read answered, failures included, and stays open', async () => {
    vi.useFakeTimers();
    // Chapters and the link candidates answer with the pending refusal: settled all the same.
    const page = gate(endedMeetingAnswers(meetingRow({ recurringSeriesId: 's1' }), { db_fetch_series_history: { earlier: [], later: [] } }));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByText('screen')).toBeTruthy();
    expect(page.callsOf('db_fetch_link_candidates')).toHaveLength(1);
    expect(page.callsOf('db_fetch_series_history')).toHaveLength(1);
  });

  it('waits for the audio check before it opens', async () => {
    vi.useFakeTimers();
    let answer: (v: boolean) => void = () => {};
    gate(endedMeetingAnswers(meetingRow(), { audio_has_audio: new Promise((done) => (answer = done)) }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(screen.queryByText('screen')).toBeNull();
    await act(async () => {
      answer(true);
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(screen.getByText('screen')).toBeTruthy();
  });

  it('asks for the series only with a series and for link candidates only for a recording', async () => {
    vi.useFakeTimers();
    const page = gate(endedMeetingAnswers(meetingRow({ contentKind: 'import' })));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(page.callsOf('db_fetch_series_history')).toHaveLength(0);
    expect(page.callsOf('db_fetch_link_candidates')).toHaveLength(0);
  });

  it.each([
    [{ state: 'recording' }, true],
    [{ state: 'processing' }, true],
    [{ state: 'ended' }, true],
    [{ state: 'scheduled' }, false],
    [{ state: 'ended', contentKind: 'import' }, false],
  ])('%o has a recording: %s', (m, expected) => {
    expect(hasRecording(m as never)).toBe(expected);
  });
});

describe('side column layout', () => {
  it.each([
    [696, 16, true], // 43.5 rem exactly
    [695, 16, false],
    [870, 20, true],
    [869, 20, false],
    [696, Number.NaN, true], // unreadable root size counts as 16 px
  ])('a body %i px wide at %s px per rem fits: %s', (width, rem, fits) => {
    expect(columnFits(width, rem)).toBe(fits);
  });

  it.each([
    [true, false, true, 'grid'],
    [true, false, false, 'floating'],
    [false, false, true, 'rail'],
    [true, true, true, 'none'],
    [false, true, false, 'none'],
  ] as const)('expanded %s, focus %s, fits %s: %s', (expanded, focus, fits, layout) => {
    expect(sideLayout(expanded, focus, fits)).toBe(layout);
  });

  function Probe() {
    const layout = useDetailPanelLayout();
    return (
      <div>
        <span data-testid="layout">{layout.layout}</span>
        <input aria-label="field" />
        <div contentEditable suppressContentEditableWarning data-testid="editor" />
      </div>
    );
  }

  it('Escape leaves focus mode unless the caret is in an editable field; leaving the screen ends it', () => {
    const { unmount } = render(<Probe />);
    act(() => useFocusModeStore.setState({ active: true }));
    expect(screen.getByTestId('layout').textContent).toBe('none');
    fireEvent.keyDown(screen.getByLabelText('field'), { key: 'Escape' });
    fireEvent.keyDown(screen.getByTestId('editor'), { key: 'Escape' });
    expect(useFocusModeStore.getState().active).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(useFocusModeStore.getState().active).toBe(false);
    act(() => useFocusModeStore.setState({ active: true }));
    unmount();
    expect(useFocusModeStore.getState().active).toBe(false);
  });

  it('an Escape already handled elsewhere keeps focus mode', () => {
    render(<Probe />);
    act(() => useFocusModeStore.setState({ active: true }));
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    event.preventDefault();
    window.dispatchEvent(event);
    expect(useFocusModeStore.getState().active).toBe(true);
  });

  it('an Escape that closes a context menu keeps focus mode; the next one ends it', () => {
    function WithMenu() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <Probe />
          {open && <ContextMenu at={{ x: 10, y: 10 }} items={[{ label: 'Copy', onSelect: () => {} }]} onClose={() => setOpen(false)} />}
        </>
      );
    }
    render(<WithMenu />);
    act(() => useFocusModeStore.setState({ active: true }));
    fireEvent.keyDown(screen.getByRole('menuitem', { name: 'Copy' }), { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(useFocusModeStore.getState().active).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(useFocusModeStore.getState().active).toBe(false);
  });

  it('an Escape that closes a popover keeps focus mode', () => {
    function WithPopover() {
      const anchor = useRef<HTMLButtonElement>(null);
      const [open, setOpen] = useState(true);
      return (
        <>
          <Probe />
          <button ref={anchor}>Tags</button>
          <Popover anchor={anchor} open={open} onClose={() => setOpen(false)}>
            <p>Card</p>
          </Popover>
        </>
      );
    }
    render(<WithPopover />);
    act(() => useFocusModeStore.setState({ active: true }));
    fireEvent.keyDown(screen.getByText('Card'), { key: 'Escape' });
    expect(screen.queryByText('Card')).toBeNull();
    expect(useFocusModeStore.getState().active).toBe(true);
  });

  it('the panel toggle writes the setting, treated as expanded before the settings load', () => {
    const update = vi.fn();
    useSettingsStore.setState({ settings: null, update });
    let toggle = () => {};
    function Toggle() {
      toggle = useDetailPanelLayout().togglePanel;
      return null;
    }
    render(<Toggle />);
    toggle();
    expect(update).toHaveBeenCalledWith({ detailPanelExpanded: false });
  });

  it('knows editable targets', () => {
    const div = document.createElement('div');
    div.contentEditable = 'true';
    expect([document.createElement('input'), document.createElement('textarea'), document.createElement('button')].map(isEditableTarget)).toEqual([true, true, false]);
    expect(isEditableTarget(null)).toBe(false);
  });
});

describe('tabs', () => {
  const facts = { hasAgenda: true, historical: true, state: 'ended', hasSegments: true, screenshotCount: 2 };
  it.each([
    [facts, ['transcript', 'notes', 'actions', 'summary', 'insights', 'media']],
    [{ ...facts, historical: false }, ['transcript', 'notes', 'actions', 'summary', 'media']],
    [{ ...facts, state: 'processing' }, ['transcript', 'notes', 'actions', 'summary', 'media']],
    [{ ...facts, hasSegments: false, screenshotCount: 0 }, ['transcript', 'notes', 'actions', 'summary']],
  ])('%o shows %o (no agenda while the live-call switch is off)', (f, tabs) => {
    expect(visibleTabs(f)).toEqual(tabs);
  });

  it.each([
    ['media', ['transcript', 'notes'], 'transcript'],
    ['insights', ['transcript', 'summary'], 'transcript'],
    ['notes', ['transcript', 'notes'], 'notes'],
  ] as const)('%s among %o shows %s', (chosen, tabs, shown) => {
    expect(effectiveTab(chosen, tabs)).toBe(shown);
  });

  it.each([
    [{ saved: { content: '## Done' } }, true],
    [{ saved: { content: '  \n\t ' } }, false],
    [{ saved: null, inFlight: 'streaming' }, false],
    [null, false],
  ])('snapshot %o counts as a saved summary: %s', (snapshot, expected) => {
    expect(hasSavedSummary(snapshot)).toBe(expected);
  });
});

describe('meeting view', () => {
  const open = async (answers: Record<string, Answer>, props: Partial<Parameters<typeof MeetingView>[0]> = {}) => {
    const page = meetingPage(answers);
    render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} {...props} />));
    await act(flush);
    return page;
  };
  const activeTab = () => screen.getByTestId('tab-area').getAttribute('data-active-tab');

  it.each([
    ['a saved summary', '## Decisions', 'summary'],
    ['a blank summary', '   \n  ', 'transcript'],
  ])('with the summary preference on, %s opens on %s', async (_name, content, tab) => {
    useSettingsStore.setState({ settings: { preferSummaryTabWhenAvailable: true } });
    const page = await open(endedMeetingAnswers(meetingRow(), { llm_summary_snapshot: { saved: { content }, inFlight: null, queued: null } }));
    expect(page.callsOf('llm_summary_snapshot')).toHaveLength(1);
    expect(activeTab()).toBe(tab);
  });

  it('the summary refusal of this build is logged and the view stays on the transcript', async () => {
    useSettingsStore.setState({ settings: { preferSummaryTabWhenAvailable: true } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(endedMeetingAnswers());
    expect(activeTab()).toBe('transcript');
    expect(error).toHaveBeenCalledWith('[SinglePaneView] summary read failed:', expect.stringContaining('llm_summary_snapshot'));
    error.mockRestore();
  });

  it('without the preference the summary is not read', async () => {
    const page = await open(endedMeetingAnswers());
    expect(page.callsOf('llm_summary_snapshot')).toHaveLength(0);
  });

  it('shows the skeleton and the handed-over title while the meeting loads', async () => {
    vi.useFakeTimers();
    const page = meetingPage({ db_get_meeting_chrome: never, db_fetch_segments: never, audio_has_audio: never });
    render(
      page.wrap(
        <MeetingView meetingId="m1" meeting={meetingRow({ title: 'Handed over' })} onDelete={() => {}} onSelectSpeaker={() => {}} />,
      ),
    );
    await act(() => vi.advanceTimersByTimeAsync(GATE_TIMEOUT_MS));
    expect(screen.getByRole('textbox', { name: 'Edit title' }).textContent).toBe('Handed over');
    const rows = screen.getAllByTestId('skeleton-row');
    expect(rows.map((r) => r.querySelectorAll('[data-testid="skeleton-line"]').length)).toEqual([2, 1, 3, 2, 1, 2]);
    expect(rows.map((r) => r.style.animationDelay)).toEqual(['0ms', '100ms', '200ms', '300ms', '400ms', '500ms']);
    const bar = screen.getByTestId('tab-bar');
    expect(bar.getAttribute('aria-hidden')).toBe('true');
    expect(screen.getByRole('tab', { hidden: true }).getAttribute('aria-selected')).toBe('true');
  });

  it('sends the opening and loading marks once', async () => {
    const page = await open(endedMeetingAnswers(meetingRow(), { db_fetch_segments: [] }));
    await waitFor(() => expect(page.callsOf('perf_mark')).toHaveLength(2));
    const names = page.callsOf('perf_mark').map((c) => c.name);
    expect(names.sort()).toEqual(['meeting_loaded', 'meeting_opened']);
  });

  it('shows the chrome title over the handed-over one, and replaces it when the summariser retitles', async () => {
    const page = await open(endedMeetingAnswers(meetingRow({ title: 'Stored' })), { meeting: meetingRow({ title: 'Row' }) });
    const title = () => screen.getByRole('textbox', { name: 'Edit title' }).textContent;
    expect(title()).toBe('Stored');
    page.emit('meeting:title_updated', { meetingId: 'm1', title: 'Quarterly plan' });
    await act(flush);
    expect(title()).toBe('Quarterly plan');
    page.emit('meeting:title_updated', { meetingId: 'other', title: 'Nope' });
    await act(flush);
    expect(title()).toBe('Quarterly plan');
  });

  it('a media tab without screenshots falls back to the transcript', async () => {
    const shot = { id: 's1', meetingId: 'm1', startTime: 3 };
    const page = await open(endedMeetingAnswers(meetingRow(), { db_get_meeting_chrome: chromeOf(meetingRow(), { screenshots: [shot] }) }));
    fireEvent.click(screen.getByRole('tab', { name: /Media/ }));
    expect(activeTab()).toBe('media');
    page.client.setQueryData(['meetingChrome', 'm1'], chromeOf(meetingRow(), { screenshots: [] }));
    await act(flush);
    expect(activeTab()).toBe('transcript');
  });
});

const seen: { fromFile?: boolean; channels?: string } = {};
vi.mock('../speakers/SpeakersPanel', async () => {
  const { useMeetingDetailContext } = await import('../detail/MeetingDetailContext');
  return {
    SpeakersPanel: (props: { committedSegments: { source: string }[] }) => {
      seen.fromFile = useMeetingDetailContext().liveSource?.fromFile;
      seen.channels = props.committedSegments.map((l) => l.source).join();
      return null;
    },
  };
});

describe('a meeting imported from a file', () => {
  it.each([
    [[{ source: 'system' }], true],
    [[{ source: 'system' }, { source: 'microphone' }], false],
  ])('with lines %o is one recorded-audio channel: %s', async (lines, fromFile) => {
    const segments = lines.map((l, i) => ({ id: `s${i}`, text: 'x', startTime: i, endTime: i + 1, speakerId: null, speakerColor: null, assignmentKind: null, confidence: null, runnerUp: null, wordTimings: null, ...l }));
    const page = meetingPage(endedMeetingAnswers(meetingRow({ source: 'imported' }), { db_fetch_segments: segments }));
    render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
    await act(flush);
    expect(seen.fromFile).toBe(fromFile);
    expect(seen.channels).toBe(lines.map((l) => l.source).join());
  });

  it('while the transcript loads, the talk figures stand in for the panel’s lines', async () => {
    const chrome = chromeOf(meetingRow(), { talk: [{ source: 'microphone', speakerId: 'sp1', seconds: 30 }] });
    const page = meetingPage(endedMeetingAnswers(meetingRow(), { db_get_meeting_chrome: chrome, db_fetch_segments: never }));
    render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
    await act(flush);
    expect(seen.channels).toBe('microphone');
  });
});

describe('time jumps of the player bar', () => {
  const lines = [
    { id: 'a', startTime: 10 },
    { id: 'b', startTime: 20 },
    { id: 'c', startTime: 30 },
  ];
  it.each([
    [0, 'a'],
    [14, 'a'],
    [15, 'a'], // a tie goes to the earlier line
    [16, 'b'],
    [99, 'c'],
  ])('%s s shows line %s', (seconds, id) => {
    const scroll = { scrollToSegment: vi.fn(() => true), detachAutoScroll: vi.fn() };
    jumpTranscriptTo(scroll, lines, seconds, false);
    expect(scroll.scrollToSegment).toHaveBeenCalledWith(id, { align: 'center', behavior: 'smooth' });
    expect(scroll.detachAutoScroll).not.toHaveBeenCalled();
  });

  it('a live jump stops the following first; no lines, no scroll', () => {
    const calls: string[] = [];
    const scroll = { scrollToSegment: vi.fn(() => (calls.push('scroll'), true)), detachAutoScroll: vi.fn(() => void calls.push('detach')) };
    jumpTranscriptTo(scroll, lines, 12, true);
    expect(calls).toEqual(['detach', 'scroll']);
    jumpTranscriptTo(scroll, [], 12, false);
    expect(scroll.scrollToSegment).toHaveBeenCalledTimes(1);
  });
});

describe('side column placement on screen', () => {
  it('beside the content when wide, floating when narrow, the rail when collapsed, nothing in focus mode', async () => {
    let width = 1000;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
      () => ({ width, height: 800, top: 0, left: 0, right: width, bottom: 800, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect,
    );
    useSettingsStore.setState({ settings: { detailPanelExpanded: true } });
    const page = meetingPage(endedMeetingAnswers());
    render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
    await act(flush);
    const side = () => screen.getByTestId('meeting-view').getAttribute('data-side');
    expect(side()).toBe('grid');
    width = 600;
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(side()).toBe('floating');
    expect(screen.getByTestId('floating-column')).toBeTruthy();
    act(() => useSettingsStore.setState({ settings: { detailPanelExpanded: false } }));
    expect(side()).toBe('rail');
    act(() => useFocusModeStore.setState({ active: true }));
    expect(side()).toBe('none');
    expect(screen.queryByTestId('side-column')).toBeNull();
    vi.restoreAllMocks();
  });
});
