import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import { MeetingView } from '../MeetingView';
import type { TranscriptPaneProps } from '../transcript/paneProps';
import { chromeOf, endedMeetingAnswers, flush, meetingPage, meetingRow } from './testing/harness';
import { SCROLL_RETRY_FRAMES } from './SinglePaneView';

const pane: { props?: TranscriptPaneProps; scroll?: ReturnType<typeof vi.fn> } = {};
vi.mock('../transcript/HistoricalTranscriptPane', () => ({
  HistoricalTranscriptPane: (props: TranscriptPaneProps) => {
    pane.props = props;
    const detail = useMeetingDetailContext();
    if (pane.scroll) detail.transcriptScroll.current.scrollToScreenshot = pane.scroll;
    return null;
  },
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('view in transcript', () => {
  const frames: FrameRequestCallback[] = [];
  const runFrames = (n: number) => {
    for (let i = 0; i < n && frames.length > 0; i++) frames.shift()!(0);
  };

  async function open(found: (tries: number) => boolean) {
    let tries = 0;
    pane.scroll = vi.fn(() => found(++tries));
    const shot = { id: 'shot1', meetingId: 'm1', startTime: 4 };
    const page = meetingPage(endedMeetingAnswers(meetingRow(), { db_get_meeting_chrome: chromeOf(meetingRow(), { screenshots: [shot] }) }));
    render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
    await act(flush);
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    act(() => pane.props!.onTabChange('media'));
    expect(pane.props!.activeTab).toBe('media');
    act(() => pane.props!.onViewInTranscript!('shot1'));
    expect(pane.props!.activeTab).toBe('transcript');
  }

  it('switches to the transcript and scrolls the screenshot to the centre once the pane can', async () => {
    await open((tries) => tries >= 3);
    act(() => runFrames(10));
    expect(pane.scroll).toHaveBeenCalledTimes(3);
    expect(pane.scroll).toHaveBeenLastCalledWith('shot1', { align: 'center', behavior: 'smooth' });
  });

  it(`gives up after ${SCROLL_RETRY_FRAMES} frames`, async () => {
    await open(() => false);
    act(() => runFrames(200));
    expect(pane.scroll).toHaveBeenCalledTimes(SCROLL_RETRY_FRAMES);
  });
});
