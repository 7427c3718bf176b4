// The set-up both transcript benches share: a live meeting of many lines in
// the engine store (loaded and changed through the store's own actions), a
// laid-out viewport jsdom does not have, a pane drawn in the meeting page rig
// and parked at the bottom, and a count of row redraws.
import { act } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { segmentFromUtterance, useEngineStore, type EngineAction, type LiveSegment } from '../src/stores/engineStore';
import { paneDetail } from '../src/views/meeting/testing/fixtures';
import { renderInPage } from '../src/views/meeting/testing/meetingPage';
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
  const el = view.container.querySelector<HTMLElement>('[data-transcript-scroller]')!;
  const bottom = () => Number.parseFloat((el.firstElementChild as HTMLElement).style.height) - VIEWPORT.height;
  Object.defineProperty(el, 'scrollTop', { get: bottom, set: () => {}, configurable: true });
  // The list measures rows once a scroll has settled and lays them out with
  // those sizes on its next change: let both happen before counting.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  act(() => void el.dispatchEvent(new Event('scroll')));
  act(() => vi.advanceTimersByTime(1000));
  vi.useRealTimers();
  return view;
}
