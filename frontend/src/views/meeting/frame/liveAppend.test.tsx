// A live line's arrival on the whole meeting view: the parts that draw the
// lines (the pane, the player bar's timeline, the speakers' figures) redraw,
// the header and the side column around them keep their elements.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import type { ComponentType, ReactNode } from 'react';
import { initialEngineState } from '../../../stores/engineReducer';
import { segmentFromUtterance, useEngineStore, type EngineAction } from '../../../stores/engineStore';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useCandidatesStore, useLockProposalsStore, useUserSpeakerStore } from '../speakers/stores';
import { MeetingView } from '../MeetingView';
import { endedMeetingAnswers, meetingRow } from '../testing/fixtures';
import { flush, meetingPage } from '../testing/meetingPage';

type Part = 'header' | 'column' | 'playerBar' | 'speakers' | 'pane';
const { draws, counted, linesSeen } = await vi.hoisted(async () => {
  const { useLayoutEffect } = await import('react');
  const draws: Record<string, number> = {};
  const linesSeen: Record<string, number> = {};
  // The real component, counted each time a draw of it is committed (a render
  // React starts over on a busy machine calls it again, but commits once) and
  // with the number of committed lines it was handed.
  const counted = <P extends object>(part: string, real: ComponentType<P>, lines?: (p: P) => number) =>
    function Counted(props: P): ReactNode {
      useLayoutEffect(() => {
        draws[part] = (draws[part] ?? 0) + 1;
      });
      if (lines) linesSeen[part] = lines(props);
      return (real as (p: P) => ReactNode)(props);
    };
  return { draws, counted, linesSeen };
});
vi.mock('../header/MeetingHeader', async (original) => {
  const real = await original<typeof import('../header/MeetingHeader')>();
  return { ...real, MeetingHeader: counted('header', real.MeetingHeader) };
});
vi.mock('../side/SideColumn', async (original) => {
  const real = await original<typeof import('../side/SideColumn')>();
  return { ...real, SideColumn: counted('column', real.SideColumn) };
});
vi.mock('../player/PlayerBar', async (original) => {
  const real = await original<typeof import('../player/PlayerBar')>();
  return { ...real, PlayerBar: counted('playerBar', real.PlayerBar, (p) => p.committedSegments.length) };
});
vi.mock('../speakers/SpeakersPanel', async (original) => {
  const real = await original<typeof import('../speakers/SpeakersPanel')>();
  return { ...real, SpeakersPanel: counted('speakers', real.SpeakersPanel, (p) => p.committedSegments.length) };
});
// The pane's own redraws are the live pane's tests' business; here it only records the lines it gets.
vi.mock('../transcript/LiveTranscriptPane', () => ({
  LiveTranscriptPane: counted('pane', () => null, (p: { committed: unknown[] }) => p.committed.length),
}));

const dispatch = (action: EngineAction) => useEngineStore.getState().dispatch(action);
const line = (i: number, state: 'committed' | 'pending') =>
  segmentFromUtterance({ id: `line-${i}`, source: i % 2 ? 'system' : 'microphone', state, text: `line ${i}`, startTime: i * 3, endTime: i * 3 + 2 });

// The pending line commits and a new pending one follows it.
function appendLine(i: number) {
  dispatch({ type: 'segmentPatched', id: `line-${i - 1}`, patch: { state: 'committed', text: `said ${i - 1}` } });
  dispatch({ type: 'segmentInserted', afterId: `line-${i - 1}`, segment: line(i, 'pending') });
}

const drawsSince = (before: Record<string, number>) =>
  Object.fromEntries((['header', 'column', 'playerBar', 'speakers', 'pane'] as Part[]).map((p) => [p, (draws[p] ?? 0) - (before[p] ?? 0)]));

beforeEach(() => {
  // The page's clock stands still: the answers stay fresh. On a busy machine
  // their fresh time could otherwise run out while a line arrives, and the
  // queries' turning stale would redraw the screen with that line.
  vi.useFakeTimers({ toFake: ['Date'] });
  for (const k of Object.keys(draws)) delete draws[k];
  useEngineStore.setState({ ...initialEngineState });
  useFocusModeStore.setState({ active: false });
  // Wide enough for the column beside the content.
  useSettingsStore.setState({ settings: { detailPanelExpanded: true } });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ width: 1200, height: 800, top: 0, left: 0, right: 1200, bottom: 800, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect,
  );
  // jsdom has no canvas: the header's level meter simply draws nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: true });
  useCandidatesStore.setState({ byMeeting: {} });
  useLockProposalsStore.setState({ byMeeting: {} });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function openRecording(lines: number) {
  useEngineStore.setState({
    isSessionActive: true,
    activeMeetingId: 'm1',
    segments: Array.from({ length: lines }, (_, i) => line(i, i === lines - 1 ? 'pending' : 'committed')),
  });
  const page = meetingPage(endedMeetingAnswers(meetingRow({ state: 'recording', endedAt: null })));
  render(page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />));
  // Until the page itself is still: a round of answers draws nothing and no
  // query of the page is fetching (an answer still to come would redraw the
  // screen with the next line, and be counted as the line's).
  for (let round = 0; round < 20; round++) {
    const before = { ...draws };
    await act(flush);
    if (Object.values(drawsSince(before)).every((n) => n === 0) && page.client.isFetching() === 0) break;
  }
  expect(page.client.isFetching()).toBe(0);
  expect(screen.getByTestId('meeting-view').getAttribute('data-side')).toBe('grid');
  expect(screen.getByTestId('player-bar').getAttribute('data-kind')).toBe('live');
}

describe('a live line on the meeting view', () => {
  it('redraws the pane, the player bar and the speakers panel with the new line, not the header or the column', async () => {
    await openRecording(5);
    for (let i = 5; i < 8; i++) {
      const before = { ...draws };
      act(() => appendLine(i));
      expect(drawsSince(before)).toEqual({ header: 0, column: 0, playerBar: 1, speakers: 1, pane: 1 });
      // Each line committed so far reaches every part that draws the lines.
      expect(linesSeen).toEqual({ playerBar: i, speakers: i, pane: i });
    }
  });

  it('a token on the pending line redraws neither the header nor the column', async () => {
    await openRecording(5);
    const before = { ...draws };
    act(() => dispatch({ type: 'segmentPatched', id: 'line-4', patch: { text: 'and then some' } }));
    expect(drawsSince(before)).toMatchObject({ header: 0, column: 0 });
  });

  it('the end of the session still redraws the header and the column', async () => {
    await openRecording(5);
    const before = { ...draws };
    act(() => useEngineStore.setState({ isSessionActive: false, activeMeetingId: null }));
    const since = drawsSince(before);
    expect(since.header).toBeGreaterThan(0);
    expect(since.column).toBeGreaterThan(0);
  });
});
