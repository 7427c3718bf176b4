import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { initialEngineState } from '../../../stores/engineReducer';
import { useEngineStore } from '../../../stores/engineStore';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { MeetingView } from '../MeetingView';
import { endedMeetingAnswers, flush, meetingPage, meetingRow } from './testing/harness';

type Seen = { pane: string; split?: { pendingSegmentId: string | null; request(id: string, t: number): void }; liveTextOf?: (id: string) => unknown };
const { seen, record } = vi.hoisted(() => {
  const seen: Seen[] = [];
  const record = (pane: string) => (props: Record<string, unknown>) => {
    seen.push({ pane, split: props.split as Seen['split'], liveTextOf: props.liveTextOf as Seen['liveTextOf'] });
    return null;
  };
  return { seen, record };
});
vi.mock('../transcript/HistoricalTranscriptPane', () => ({ HistoricalTranscriptPane: record('historical') }));
vi.mock('../transcript/LiveTranscriptPane', () => ({ LiveTranscriptPane: record('live') }));

const last = () => seen[seen.length - 1]!;
const open = async (state: string) => {
  const page = meetingPage(endedMeetingAnswers(meetingRow({ state })));
  render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
  await act(flush);
};

beforeEach(() => {
  seen.length = 0;
  useEngineStore.setState({ ...initialEngineState });
  useFocusModeStore.setState({ active: false });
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
