import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import type { LiveSegment } from '../../../stores/engineReducer';
import { initialEngineState } from '../../../stores/engineReducer';
import { useEngineStore } from '../../../stores/engineStore';
import { chromeOf, meetingRow } from '../testing/fixtures';
import { flush, meetingPage, type MeetingPage } from '../testing/meetingPage';
import type { MeetingChrome, StoredSegment } from '../types';
import { checkAudioAvailability, useAudioAvailabilityStore, useMeetingAudioAvailability } from './audioAvailability';
import {
  createLayoutLinesSelector,
  createPendingSpeakersSelector,
  createPendingTextSelector,
  sameLayoutLine,
} from './liveSegments';
import { isFromFile, selectLiveSource, type LiveSourceFacts } from './liveSource';
import { useMeetingDetail, type MeetingDetailLoad } from './useMeetingDetail';

const line = (over: Partial<LiveSegment> = {}): LiveSegment => ({
  id: 'a',
  source: 'microphone',
  state: 'committed',
  text: 'hello',
  startTime: 1,
  endTime: 2,
  speakerId: 'sp1',
  speakerLabel: 'Ann',
  speakerColor: 3,
  assignmentKind: 'auto',
  manualAssignment: false,
  confidence: 0.9,
  runnerUp: null,
  wordTimings: null,
  ...over,
});

const stored = (over: Partial<StoredSegment> = {}): StoredSegment => ({
  id: 's1',
  source: 'microphone',
  text: 'hi',
  startTime: 0,
  endTime: 1,
  speakerId: 'sp1',
  speakerColor: 3,
  assignmentKind: 'auto',
  confidence: 0.8,
  runnerUp: null,
  wordTimings: null,
  ...over,
});

beforeEach(() => {
  useAudioAvailabilityStore.setState({ known: {}, inFlight: {} });
  useEngineStore.setState({ ...initialEngineState });
});
afterEach(cleanup);

describe('live segment source', () => {
  const facts = (over: Partial<LiveSourceFacts> = {}): LiveSourceFacts => ({
    meetingId: 'm1',
    meetingState: 'recording',
    isSessionActive: true,
    activeMeetingId: 'm1',
    lastActiveMeetingId: 'm1',
    engineSegmentCount: 3,
    transcriptCatchingUp: false,
    ...over,
  });

  it.each([
    ['recording this meeting', facts(), { isLive: true, usesEngineSegments: true, livePresentation: true }],
    ['recording this meeting, no lines yet', facts({ engineSegmentCount: 0 }), { isLive: true, usesEngineSegments: false, livePresentation: true }],
    ['recording another meeting', facts({ activeMeetingId: 'm2', lastActiveMeetingId: 'm2' }), { isLive: false, usesEngineSegments: false, livePresentation: false }],
    [
      'stopped, catching up, last active',
      facts({ isSessionActive: false, activeMeetingId: null, meetingState: 'processing', transcriptCatchingUp: true }),
      { isLive: false, usesEngineSegments: true, livePresentation: true },
    ],
    [
      'stopped and caught up',
      facts({ isSessionActive: false, activeMeetingId: null, meetingState: 'ended' }),
      { isLive: false, usesEngineSegments: true, livePresentation: false },
    ],
    [
      'resuming before the session runs',
      facts({ isSessionActive: false, activeMeetingId: null, lastActiveMeetingId: null, meetingState: 'restarting' }),
      { isLive: false, usesEngineSegments: true, livePresentation: true },
    ],
    [
      'starting while another session runs',
      facts({ activeMeetingId: 'm2', lastActiveMeetingId: 'm2', meetingState: 'starting' }),
      { isLive: false, usesEngineSegments: false, livePresentation: false },
    ],
  ])('%s', (_name, f, expected) => {
    expect(selectLiveSource(f)).toMatchObject(expected);
  });

  it.each([
    [{ source: 'imported' }, [{ source: 'system' }], true],
    [{ source: 'imported' }, [], true],
    [{ source: 'imported' }, [{ source: 'system' }, { source: 'microphone' }], false],
    [{ source: 'recorded' }, [{ source: 'system' }], false],
  ])('meeting %o with lines %o is from a file: %s', (m, lines, expected) => {
    expect(isFromFile(meetingRow(m), lines)).toBe(expected);
  });
});

describe('live line selectors', () => {
  it.each([
    ['pending text grows', line({ state: 'pending' }), { text: 'hello there', endTime: 3, wordTimings: '[]' }, true],
    ['pending text empties', line({ state: 'pending' }), { text: '' }, false],
    ['committed text changes', line(), { text: 'hello there' }, false],
    ['committed end changes', line(), { endTime: 3 }, false],
    ['speaker changes', line({ state: 'pending' }), { speakerId: 'sp2' }, false],
    ['marked important', line(), { important: true }, false],
  ])('%s: same layout %s', (_name, a, change, same) => {
    expect(sameLayoutLine(a, { ...a, ...change })).toBe(same);
  });

  it('reuses the list while only pending text grows, and the text map while nothing pending changed', () => {
    const lines = createLayoutLinesSelector();
    const texts = createPendingTextSelector();
    const first = [line(), line({ id: 'b', state: 'pending', text: 'so' })];
    const l1 = lines({ segments: first });
    const t1 = texts({ segments: first });
    const grown = [first[0]!, { ...first[1]!, text: 'so we', endTime: 4 }];
    expect(lines({ segments: grown })).toBe(l1);
    const t2 = texts({ segments: grown });
    expect(t2).not.toBe(t1);
    expect(t2.get('b')).toEqual({ text: 'so we', endTime: 4, wordTimings: null });
    // The same list again (another field of the store changed, or React draws): the same answers.
    expect(lines({ segments: grown })).toBe(l1);
    expect(texts({ segments: grown })).toBe(t2);
    // A change of a committed line only: the map stays, the list is new.
    const edited = [{ ...grown[0]!, text: 'hi' }, grown[1]!];
    expect(texts({ segments: edited })).toBe(t2);
    expect(lines({ segments: edited })).toBe(edited);
    const appended = [...edited, line({ id: 'c' })];
    expect(lines({ segments: appended })).toBe(appended);
  });

  it('answers the pending text a walk over every line gives, through a run of live changes', () => {
    const plain = (segments: LiveSegment[]) =>
      new Map(segments.filter((s) => s.state !== 'committed').map((s) => [s.id, { text: s.text, endTime: s.endTime, wordTimings: s.wordTimings }]));
    const texts = createPendingTextSelector();
    const base = Array.from({ length: 6 }, (_, i) => line({ id: `l${i}`, text: `line ${i}`, state: i >= 4 ? 'pending' : 'committed' }));
    const steps: [string, (l: LiveSegment[]) => LiveSegment[]][] = [
      ['a token on the last pending line', (l) => [...l.slice(0, -1), { ...l.at(-1)!, text: 'more words' }]],
      ['a committed line is edited', (l) => l.map((s, i) => (i === 1 ? { ...s, text: 'edited' } : s))],
      ['the first pending line commits', (l) => l.map((s, i) => (i === 4 ? { ...s, state: 'committed' as const } : s))],
      ['a pending line arrives', (l) => [...l, line({ id: 'l6', state: 'pending', text: 'so' })]],
      ['a pending line is inserted at the start', (l) => [line({ id: 'l7', state: 'pending', text: 'early' }), ...l]],
      ['a line in the middle is deleted', (l) => l.filter((s) => s.id !== 'l2')],
      ['the timings of a pending line change', (l) => l.map((s) => (s.id === 'l6' ? { ...s, wordTimings: '[]' } : s))],
      ['an earlier line turns pending again', (l) => l.map((s) => (s.id === 'l0' ? { ...s, state: 'pending' as const } : s))],
      ['nothing pending changes: a copy of the list', (l) => l.slice()],
      ['every line commits', (l) => l.map((s) => ({ ...s, state: 'committed' as const }))],
    ];
    let segments = base;
    let last = texts({ segments });
    expect(last).toEqual(plain(segments));
    for (const [name, step] of steps) {
      segments = step(segments);
      const next = texts({ segments });
      expect(next, name).toEqual(plain(segments));
      // The last map comes back exactly when what it holds is still right.
      const same = [...plain(segments)].every(([id, t]) => JSON.stringify(last.get(id)) === JSON.stringify(t)) && plain(segments).size === last.size;
      expect(next === last, name).toBe(same);
      last = next;
    }
  });

  it('reuses the set of speakers with pending speech while its members stay', () => {
    const speakers = createPendingSpeakersSelector();
    const s1 = speakers({ segments: [line({ state: 'pending', speakerId: 'x' }), line({ speakerId: 'y' })] });
    expect([...s1]).toEqual(['x']);
    expect(speakers({ segments: [line({ id: 'z', state: 'pending', speakerId: 'x', text: 'new' })] })).toBe(s1);
    expect([...speakers({ segments: [] })]).toEqual([]);
  });
});

describe('meeting detail', () => {
  let detail: MeetingDetailLoad;
  function Probe({ id = 'm1' }: { id?: string }) {
    detail = useMeetingDetail(id, meetingRow({ title: 'From the list', speakers: [{ id: 'sp1', label: 'Ann', color: 2 }] }));
    return null;
  }
  const open = async (over: Record<string, unknown> = {}, chrome: MeetingChrome = chromeOf(meetingRow())) => {
    const page = meetingPage({ db_get_meeting_chrome: chrome, db_fetch_segments: [stored()], audio_has_audio: false, ...over });
    render(page.wrap(<Probe />));
    await act(flush);
    return page;
  };

  it('speaks for the handed-over row until the chrome arrives', async () => {
    const page = meetingPage({ db_get_meeting_chrome: () => new Promise(() => {}), db_fetch_segments: () => new Promise(() => {}), audio_has_audio: false });
    render(page.wrap(<Probe />));
    await act(flush);
    expect(detail.meeting?.title).toBe('From the list');
    expect(detail.speakers).toEqual([{ id: 'sp1', label: 'Ann', color: 2, notes: null }]);
    expect(detail.loading).toBe(true);
  });

  it('shows the chrome’s first lines and talk while the transcript loads', async () => {
    const chrome = chromeOf(meetingRow(), { firstSegments: [stored({ id: 'first' })], talk: [{ source: 'system', speakerId: 'sp1', seconds: 40 }] });
    const page = meetingPage({ db_get_meeting_chrome: chrome, db_fetch_segments: () => new Promise(() => {}), audio_has_audio: false });
    render(page.wrap(<Probe />));
    await act(flush);
    expect(detail.segments.map((s) => s.id)).toEqual(['first']);
    expect(detail.loading).toBe(false);
    expect(detail.transcriptLoaded).toBe(false);
    expect(detail.talkWhileLoading).toEqual(chrome.talk);
  });

  // The historical pane reseeds its editable lines on a new array: equal data must keep the same one.
  it.each([
    ['the stored transcript', {}, chromeOf(meetingRow())],
    ['the placeholder without first lines', { db_fetch_segments: () => new Promise(() => {}) }, chromeOf(meetingRow())],
    ['the placeholder of first lines', { db_fetch_segments: () => new Promise(() => {}) }, chromeOf(meetingRow(), { firstSegments: [stored({ id: 'first' })] })],
  ])('hands back the same lines while %s is unchanged', async (_name, over, chrome) => {
    const page = await open(over, chrome);
    const first = detail.segments;
    // A renamed meeting redraws the screen; then a transcript refetch answers equal lines.
    act(() => detail.setMeeting((m) => ({ ...m, title: 'Renamed' })));
    await act(flush);
    expect(detail.meeting?.title).toBe('Renamed');
    page.emit('speaker:unassigned', { segmentId: 's1' });
    await act(flush);
    expect(detail.segments).toBe(first);
  });

  it('hands back new lines when the transcript changes', async () => {
    const page = await open();
    const first = detail.segments;
    page.answers.db_fetch_segments = [stored({ text: 'edited' })];
    page.emit('speaker:unassigned', { segmentId: 's1' });
    await act(flush);
    expect(detail.segments).not.toBe(first);
    expect(detail.segments[0]?.text).toBe('edited');
  });

  it('recolours a speaker in place when another window changes the colour', async () => {
    const chrome = chromeOf(meetingRow(), { speakers: [{ id: 'sp1', label: 'Ann', color: 3 }] });
    const page = await open({ db_fetch_segments: [stored(), stored({ id: 's2', speakerId: 'sp2', speakerColor: 5 })] }, chrome);
    const fetches = page.callsOf('db_fetch_segments').length;
    const untouched = detail.segments[1];
    page.emit('speaker:color_updated', { speakerId: 'sp1', color: 9 });
    await act(flush);
    expect(detail.segments.map((s) => s.speakerColor)).toEqual([9, 5]);
    expect(detail.segments[1]).toBe(untouched);
    expect(detail.speakers[0]?.color).toBe(9);
    expect(page.callsOf('db_fetch_segments')).toHaveLength(fetches);
  });

  it.each([
    ['db:invalidated', { domains: ['speakers'] }, 'db_get_meeting_chrome'],
    ['db:invalidated', { domains: ['participants'] }, 'db_get_meeting_chrome'],
    ['speaker:unassigned', { segmentId: 's1' }, 'db_fetch_segments'],
  ])('%s %o refetches with %s', async (event, payload, command) => {
    const page = await open();
    const before = page.callsOf(command).length;
    page.emit(event, payload);
    await act(flush);
    expect(page.callsOf(command).length).toBe(before + 1);
  });

  it('patches the chrome through its setters', async () => {
    await open();
    act(() => detail.setMeeting((m) => ({ ...m, title: 'Renamed' })));
    await act(flush);
    expect(detail.meeting?.title).toBe('Renamed');
  });

  it('hands the stored lines to the engine store once when this meeting resumes recording', async () => {
    const chrome = chromeOf(meetingRow({ state: 'recording' }), { speakers: [{ id: 'sp1', label: 'Ann', color: 3 }] });
    useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'm1' });
    const page = await open({}, chrome);
    expect(useEngineStore.getState().segments).toEqual([
      expect.objectContaining({ id: 's1', state: 'committed', speakerLabel: 'Ann', text: 'hi' }),
    ]);
    page.emit('db:invalidated', { domains: ['speakers'] });
    await act(flush);
    expect(useEngineStore.getState().segments).toHaveLength(1);
  });

  it('marks the transcript as catching up from the stop until it was read again', async () => {
    let answer: (v: StoredSegment[]) => void = () => {};
    useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'm1' });
    const page = await open({ db_fetch_segments: [stored()] }, chromeOf(meetingRow({ state: 'recording' })));
    page.answers.db_fetch_segments = () => new Promise((done) => (answer = done));
    act(() => useEngineStore.setState({ isSessionActive: false, activeMeetingId: null }));
    await act(flush);
    expect(detail.transcriptCatchingUp).toBe(true);
    await act(async () => {
      answer([stored(), stored({ id: 's2' })]);
      await flush();
    });
    expect(detail.transcriptCatchingUp).toBe(false);
  });
});

describe('audio availability', () => {
  let flag: ReturnType<typeof useMeetingAudioAvailability>;
  function Probe() {
    flag = useMeetingAudioAvailability('m1');
    return null;
  }
  const mount = async (answer: unknown): Promise<MeetingPage> => {
    const page = meetingPage({ audio_has_audio: answer });
    render(page.wrap(<Probe />));
    await act(flush);
    return page;
  };

  it('follows the audio events of this meeting only', async () => {
    const page = await mount(false);
    expect(flag[0]).toBe(false);
    expect(flag[2]).toBe(true);
    act(() => page.emit('audio:available', 'other'));
    expect(flag[0]).toBe(false);
    act(() => page.emit('audio:processed', 'm1'));
    expect(flag[0]).toBe(true);
    act(() => page.emit('audio:deleted', 'm1'));
    expect(flag[0]).toBe(false);
  });

  it('asks once while a check runs and logs a failure keeping what it knew', async () => {
    const page = meetingPage({ audio_has_audio: () => new Promise(() => {}) });
    const first = checkAudioAvailability(page.bridge, 'm9');
    expect(checkAudioAvailability(page.bridge, 'm9')).toBe(first);
    expect(page.callsOf('audio_has_audio')).toHaveLength(1);

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    useAudioAvailabilityStore.getState().remember('m8', true);
    const failing = meetingPage({ audio_has_audio: new Error('gone') });
    await expect(checkAudioAvailability(failing.bridge, 'm8')).resolves.toBe(true);
    expect(error).toHaveBeenCalledWith('[useMeetingAudioAvailability] hasAudio failed:', expect.any(Error));
    error.mockRestore();
  });
});

describe('prefetch before navigation', () => {
  it('warms the chrome and the chapters and starts one audio check', async () => {
    const { prefetchMeeting } = await import('./prefetch');
    const page = meetingPage({ db_get_meeting_chrome: chromeOf(meetingRow()), audio_has_audio: true });
    prefetchMeeting(page.client, page.bridge, 'm1');
    prefetchMeeting(page.client, page.bridge, 'm1');
    await flush();
    expect(page.callsOf('db_get_meeting_chrome')).toHaveLength(1);
    expect(page.callsOf('llm_fetch_chapters')).toHaveLength(1);
    expect(page.callsOf('audio_has_audio')).toHaveLength(1);
    expect(page.client.getQueryData(['meetingChrome', 'm1'])).toBeTruthy();
    expect(useAudioAvailabilityStore.getState().known.m1).toBe(true);
  });
});
