import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { initialEngineState } from '../../../stores/engineReducer';
import { useEngineStore } from '../../../stores/engineStore';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useCandidatesStore, useLockProposalsStore, useUserSpeakerStore, type Candidate } from '../speakers/stores';
import { MeetingView } from '../MeetingView';
import { endedMeetingAnswers, meetingRow } from '../testing/fixtures';
import { type Answer, flush, meetingPage } from '../testing/meetingPage';

type Seen = {
  pane: string;
  split?: { pendingSegmentId: string | null; request(id: string, t: number): void };
  liveTextOf?: (id: string) => unknown;
  userSpeakerId?: string | null;
};
const { seen, record } = vi.hoisted(() => {
  const seen: Seen[] = [];
  const record = (pane: string) => (props: Record<string, unknown>) => {
    seen.push({ pane, split: props.split as Seen['split'], liveTextOf: props.liveTextOf as Seen['liveTextOf'], userSpeakerId: props.userSpeakerId as Seen['userSpeakerId'] });
    return null;
  };
  return { seen, record };
});
vi.mock('../transcript/HistoricalTranscriptPane', () => ({ HistoricalTranscriptPane: record('historical') }));
vi.mock('../transcript/LiveTranscriptPane', () => ({ LiveTranscriptPane: record('live') }));

const last = () => seen[seen.length - 1]!;
const open = async (state: string, over: Record<string, Answer> = {}, onDelete = () => {}) => {
  const page = meetingPage(endedMeetingAnswers(meetingRow({ state }), over));
  render(page.wrap(<MeetingView meetingId="m1" onDelete={onDelete} onSelectSpeaker={() => {}} />));
  await act(flush);
  return page;
};

beforeEach(() => {
  seen.length = 0;
  useEngineStore.setState({ ...initialEngineState });
  useFocusModeStore.setState({ active: false });
  useSettingsStore.setState({ settings: null });
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: true });
  useCandidatesStore.setState({ byMeeting: {} });
  useLockProposalsStore.setState({ byMeeting: {} });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('what the frame hands the panes', () => {
  it('an ended meeting gets the split request; the same line again takes it back', async () => {
    await open('ended');
    expect(last().pane).toBe('historical');
    act(() => last().split!.request('s1', 12));
    expect(last().split!.pendingSegmentId).toBe('s1');
    act(() => last().split!.request('s1', 12));
    expect(last().split!.pendingSegmentId).toBeNull();
  });

  it.each([
    ['processing', false],
    ['ended in focus mode', true],
  ])('a meeting %s gets no split', async (name, focus) => {
    if (focus) useFocusModeStore.setState({ active: true });
    await open(name.startsWith('ended') ? 'ended' : name);
    expect(last().split).toBeUndefined();
  });

  it('the live pane reads pending text by line from the engine store', async () => {
    // jsdom has no canvas: the header's level meter simply draws nothing.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    useEngineStore.setState({
      isSessionActive: true,
      activeMeetingId: 'm1',
      segments: [
        { id: 'p1', source: 'microphone', state: 'pending', text: 'so we', startTime: 1, endTime: 2, speakerId: null, speakerLabel: null, speakerColor: null, assignmentKind: null, manualAssignment: false, confidence: null, runnerUp: null, wordTimings: null },
      ],
    });
    await open('recording');
    expect(last().pane).toBe('live');
    expect(last().liveTextOf!('p1')).toEqual({ text: 'so we', endTime: 2, wordTimings: null });
    expect(last().liveTextOf!('unknown')).toBeUndefined();
  });
});

const candidate = (meetingId: string): Candidate => ({
  meetingId,
  speakerId: 'sp9',
  speakerLabel: 'Bea',
  speakerColor: 2,
  kind: 'maybe',
  sourceSegmentIds: [],
  lastUtteranceText: null,
  lastHeardAtMs: null,
  bestDistance: null,
});

describe('the meeting view around its regions', () => {
  it('hands the panes the user’s own speaker and follows its changes', async () => {
    useUserSpeakerStore.setState({ userSpeaker: { id: 'me', label: 'Me', color: 1 } });
    await open('ended');
    expect(last().userSpeakerId).toBe('me');
    act(() => useUserSpeakerStore.setState({ userSpeaker: null }));
    expect(last().userSpeakerId).toBeNull();
  });

  it('a confirmed split clears the meeting’s suggested people, then leaves it', async () => {
    const onDelete = vi.fn(() => expect(useCandidatesStore.getState().byMeeting.m1).toBeUndefined());
    const page = await open('ended', { db_split_meeting: { newMeetingId: 'm2' } }, onDelete);
    act(() => useCandidatesStore.setState({ byMeeting: { m1: [candidate('m1')], other: [candidate('other')] } }));
    act(() => last().split!.request('s1', 12));
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    await act(flush);
    expect(page.callsOf('db_split_meeting')).toEqual([expect.objectContaining({ meetingId: 'm1', segmentId: 's1' })]);
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(Object.keys(useCandidatesStore.getState().byMeeting)).toEqual(['other']);
  });

  it('a failed split keeps the suggestions and the meeting', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onDelete = vi.fn();
    await open('ended', { db_split_meeting: new Error('disk full') }, onDelete);
    act(() => useCandidatesStore.setState({ byMeeting: { m1: [candidate('m1')] } }));
    act(() => last().split!.request('s1', 12));
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    await act(flush);
    expect(onDelete).not.toHaveBeenCalled();
    expect(useCandidatesStore.getState().byMeeting.m1).toHaveLength(1);
  });

  // The view asks once on open, whether the column shows the panel, the rail or nothing.
  it.each([
    ['the panel', { detailPanelExpanded: true }, false],
    ['the rail', { detailPanelExpanded: false }, false],
    ['focus mode', { detailPanelExpanded: true }, true],
  ])('with %s the matcher’s questions are asked once and stored', async (_name, settings, focus) => {
    useSettingsStore.setState({ settings });
    if (focus) useFocusModeStore.setState({ active: true });
    const page = await open('ended', {
      db_list_candidate_suggestions: [{ speakerId: 'sp9', speakerLabel: 'Bea', kind: 'inferred' }],
      db_get_lock_proposal: { meetingId: 'm1', kind: 'oneOnOne', locks: [] },
    });
    expect(page.callsOf('db_list_candidate_suggestions')).toHaveLength(1);
    expect(page.callsOf('db_get_lock_proposal')).toHaveLength(1);
    expect(useCandidatesStore.getState().byMeeting.m1?.map((c) => c.speakerId)).toEqual(['sp9']);
    expect(useLockProposalsStore.getState().byMeeting.m1?.kind).toBe('oneOnOne');
  });

  it('the column draws the suggestions inside “Who’s here”, then the tags; no voice review', async () => {
    useSettingsStore.setState({ settings: { detailPanelExpanded: true } });
    await open('ended', { db_list_candidate_suggestions: [{ speakerId: 'sp9', speakerLabel: 'Bea', kind: 'maybe' }] });
    const panel = screen.getByLabelText("Who's here");
    expect(panel.querySelector('[aria-label="Suggested"]')).not.toBeNull();
    expect(screen.getAllByLabelText('Suggested')).toHaveLength(1);
    expect(screen.queryByLabelText('Voices in this meeting')).toBeNull();
    const column = screen.getByTestId('side-column');
    expect([...column.children].map((c) => c.getAttribute('data-testid'))).toEqual(['side-speakers', 'side-tags']);
  });
});
