// The set-up both transcript benches share: a live meeting of many lines in
// the engine store (loaded and changed through the store's own actions), a
// laid-out viewport jsdom does not have, a pane drawn in the meeting page rig
// or the whole meeting view drawn, parked at the bottom, and a count of row
// redraws.
import { act } from '@testing-library/react';
import type { ProfilerOnRenderCallback, ReactElement } from 'react';
import { vi } from 'vitest';
import { segmentFromUtterance, useEngineStore, type EngineAction, type LiveSegment } from '../src/stores/engineStore';
import { useSettingsStore } from '../src/stores/settingsStore';
import { MeetingView } from '../src/views/meeting/MeetingView';
import { endedMeetingAnswers, meetingRow, paneDetail } from '../src/views/meeting/testing/fixtures';
import { meetingPage, renderInPage } from '../src/views/meeting/testing/meetingPage';
import { useLiveTextOf, useEngineLayoutLines } from '../src/views/meeting/detail/liveSegments';
import { paneProps } from '../src/views/meeting/testing/paneProps';
import { useSegmentAnnotations } from '../src/views/meeting/transcript/annotations';
import { LiveTranscriptPane } from '../src/views/meeting/transcript/LiveTranscriptPane';
import type { RosterSpeaker, TranscriptLine } from '../src/views/meeting/types';
import { giveViewport } from '../src/views/meeting/testing/viewport';

export const LINES = 5000;
export const VIEWPORT = { width: 900, height: 600 };
const ROW_PX = 40;

export const dispatch = (action: EngineAction) => useEngineStore.getState().dispatch(action);

/** Row redraws by line id since the last `renders.clear()`. */
export const renders = new Map<string, number>();
export const onRowRender = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1);
export const renderTotal = () => [...renders.values()].reduce((a, b) => a + b, 0);

/** Line `i` as the engine sends it, two channels taking turns. */
export function liveLine(i: number, state: 'committed' | 'pending'): LiveSegment {
  return segmentFromUtterance({
    id: `line-${i}`,
    source: i % 2 ? 'system' : 'microphone',
    state,
    text: state === 'pending' ? 'and then' : `line ${i} of the meeting, said at some length`,
    startTime: i * 3,
    endTime: i * 3 + 2,
  });
}

/** `count` lines into the engine store, the last one pending. */
export function loadLiveLines(count: number) {
  useEngineStore.setState({ segments: [] });
  dispatch({ type: 'segmentsLoaded', segments: Array.from({ length: count }, (_, i) => liveLine(i, i === count - 1 ? 'pending' : 'committed')) });
}

export function mockLayout() {
  giveViewport(VIEWPORT);
  // Every drawn row measures as one line.
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(ROW_PX);
}

/** Draws a live pane of a recording meeting and parks its viewport at the bottom, where live lines arrive. */
export function drawAtBottom(ui: ReactElement) {
  const view = renderInPage(ui, {}, { detail: paneDetail({ state: 'recording' }) });
  parkAtBottom(view.container, act);
  return view;
}

/**
 * Parks the transcript's viewport in `container` at the bottom. `run` applies
 * the updates the scroll starts: `act` in React's development build,
 * `flushSync` in the production one.
 */
export function parkAtBottom(container: HTMLElement, run: (change: () => void) => void) {
  const el = container.querySelector<HTMLElement>('[data-transcript-scroller]')!;
  const bottom = () => Number.parseFloat((el.firstElementChild as HTMLElement).style.height) - VIEWPORT.height;
  Object.defineProperty(el, 'scrollTop', { get: bottom, set: () => {}, configurable: true });
  // The list measures rows once a scroll has settled and lays them out with
  // those sizes on its next change: let both happen before counting.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  run(() => void el.dispatchEvent(new Event('scroll')));
  run(() => vi.advanceTimersByTime(1000));
  vi.useRealTimers();
}

/**
 * The whole meeting view of meeting "m1" while it records, its lines those
 * already in the engine store, wide enough for the side column beside the
 * content.
 */
export function recordingMeetingView(): ReactElement {
  useEngineStore.setState({ isSessionActive: true, activeMeetingId: 'm1' });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ width: 1200, height: 800, top: 0, left: 0, right: 1200, bottom: 800, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect,
  );
  // jsdom has no canvas: the header's level meter simply draws nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  useSettingsStore.setState({ settings: { detailPanelExpanded: true } });
  const page = meetingPage(endedMeetingAnswers(meetingRow({ state: 'recording', endedAt: null })));
  return page.wrap(<MeetingView meetingId="m1" onDelete={() => {}} onSelectSpeaker={() => {}} />);
}

const LIVE = { isSessionActive: true, isLive: true, usesEngineSegments: true, livePresentation: true, fromFile: false };

// What the frame hands the live pane (MeetingView → SinglePaneView): the
// tab callbacks and the live source stay the same objects between tokens.
const ROSTER: RosterSpeaker[] = [];
const framePaneProps = paneProps('transcript', { liveSource: LIVE });

/** The live pane on the frame path: engine store → the frame's selectors (layout lines, pending text) → the annotations → the pane. */
export function FramedLivePane({ onRowRender }: { onRowRender?: ProfilerOnRenderCallback }) {
  const lines = useEngineLayoutLines() as unknown as TranscriptLine[];
  const annotations = useSegmentAnnotations(lines, ROSTER);
  const liveTextOf = useLiveTextOf();
  return (
    <LiveTranscriptPane
      {...framePaneProps}
      liveTextOf={liveTextOf}
      lines={annotations.liveSegments}
      committed={annotations.committedSegments}
      pending={annotations.pendingSegments}
      onRowRender={onRowRender}
    />
  );
}

/**
 * The changes a recording of `count` lines (the last one pending) goes
 * through: a token on the pending line, a line's arrival (the pending one
 * commits and a new pending line follows it), a correction of a committed
 * line in view. `onAppend` hears which lines an arrival touches.
 */
export function liveChanges(count: number, onAppend: (lines: { committing: string; arrived: string }) => void = () => {}) {
  let token = 0;
  let next = count;
  let pendingId = `line-${count - 1}`;
  return {
    tokenOnPending: () => dispatch({ type: 'segmentPatched', id: pendingId, patch: { text: `and then ${++token}` } }),
    appendLine() {
      const committing = pendingId;
      const fresh = { ...liveLine(next++, 'pending'), text: 'new words' };
      onAppend({ committing, arrived: fresh.id });
      dispatch({ type: 'segmentPatched', id: committing, patch: { state: 'committed', text: `said ${next - 1}` } });
      dispatch({ type: 'segmentInserted', afterId: committing, segment: fresh });
      pendingId = fresh.id;
    },
    editCommittedInView: (i: number) => dispatch({ type: 'segmentPatched', id: `line-${next - 3}`, patch: { text: `corrected ${i}` } }),
  };
}

/** Milliseconds per change, over `runs` changes each applied through `run` (`act` or `flushSync`). */
export function msPerChange(runs: number, change: (i: number) => void, run: (apply: () => void) => void): number {
  const started = performance.now();
  for (let i = 0; i < runs; i++) run(() => change(i));
  return (performance.now() - started) / runs;
}
