// How many transcript rows redraw per live change: with 5,000 lines and a fixed
// viewport at the bottom, a token on the pending line, an edit of a committed
// line and a newly appended line should each redraw that one row only.
// Prints the counts; never gates anything.
import { act } from '@testing-library/react';
import { useEffect } from 'react';
import { afterAll, bench, describe, vi } from 'vitest';
import { useEngineStore, type LiveSegment } from '../src/stores/engineStore';
import type { TranscriptLine } from '../src/views/meeting/types';
import { LiveTranscriptPane } from '../src/views/meeting/transcript/LiveTranscriptPane';
import { meetingDetail, paneProps, renderPane } from '../src/views/meeting/transcript/testing/paneRig';

const LINES = 5000;
const VIEWPORT = { width: 900, height: 600 };
const ROW_PX = 40;

const renders = new Map<string, number>();
const onRowRender = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1);

function liveLine(i: number, state: 'committed' | 'pending'): LiveSegment {
  return {
    id: `line-${i}`,
    source: i % 2 ? 'system' : 'microphone',
    state,
    text: state === 'pending' ? 'and then' : `line ${i} of the meeting, said at some length`,
    startTime: i * 3,
    endTime: i * 3 + 2,
    speakerId: null,
    speakerLabel: null,
    speakerColor: null,
    assignmentKind: null,
    manualAssignment: false,
    confidence: null,
    runnerUp: null,
    wordTimings: null,
  };
}

const dispatch = useEngineStore.getState().dispatch;
let token = 0;

function Pane({ onScroller }: { onScroller(el: HTMLElement): void }) {
  const segments = useEngineStore((s) => s.segments) as unknown as TranscriptLine[];
  useEffect(() => {
    const el = document.querySelector<HTMLElement>('[data-transcript-scroller]');
    if (el) onScroller(el);
  }, [onScroller]);
  return (
    <LiveTranscriptPane
      {...paneProps()}
      lines={segments}
      committed={segments.filter((s) => s.state === 'committed')}
      pending={segments.filter((s) => s.state !== 'committed')}
      onRowRender={onRowRender}
    />
  );
}

function setUp() {
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(VIEWPORT.height);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(VIEWPORT.width);
  // jsdom lays nothing out: every drawn row measures as one line.
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(ROW_PX);
  const lines = Array.from({ length: LINES }, (_, i) => liveLine(i, i === LINES - 1 ? 'pending' : 'committed'));
  useEngineStore.setState({ segments: lines });
  let scroller: HTMLElement | null = null;
  const view = renderPane(<Pane onScroller={(el) => (scroller = el)} />, meetingDetail({ state: 'recording' }));
  // Park the viewport at the bottom, where live lines arrive.
  const el = scroller!;
  const bottom = () => Number.parseFloat((el.firstElementChild as HTMLElement).style.height) - VIEWPORT.height;
  Object.defineProperty(el, 'scrollTop', { get: bottom, set: () => {}, configurable: true });
  // The list measures rows once a scroll has settled and lays them out with
  // those sizes on its next change: let both happen before counting.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  act(() => void el.dispatchEvent(new Event('scroll')));
  act(() => vi.advanceTimersByTime(1000));
  vi.useRealTimers();
  act(() => dispatch({ type: 'segmentPatched', id: `line-${LINES - 1}`, patch: { text: 'and then' } }));
  return view;
}

function measure(name: string, change: () => void): void {
  renders.clear();
  act(change);
  const ids = [...renders.keys()];
  const total = [...renders.values()].reduce((a, b) => a + b, 0);
  console.log(`[transcriptRenders] ${name}: ${ids.length} row(s) redrawn, ${total} render(s)${ids.length ? ` (${ids.join(', ')})` : ''}`);
}


describe('live transcript, 5,000 lines', () => {
  const view = setUp();
  const edited = `line-${LINES - 5}`;
  measure('a token on the pending line', () => dispatch({ type: 'segmentPatched', id: `line-${LINES - 1}`, patch: { text: `and then ${++token}` } }));
  measure('an edit of one committed line', () => dispatch({ type: 'segmentPatched', id: edited, patch: { text: 'corrected words' } }));
  measure('a newly appended line', () =>
    dispatch({ type: 'segmentInserted', afterId: `line-${LINES - 1}`, segment: { ...liveLine(LINES, 'pending'), text: 'new words' } }),
  );
  afterAll(() => view.unmount());

  bench('token on the pending line', () => {
    act(() => dispatch({ type: 'segmentPatched', id: `line-${LINES - 1}`, patch: { text: `and then ${++token}` } }));
  });
  bench('edit of one committed line', () => {
    act(() => dispatch({ type: 'segmentPatched', id: edited, patch: { text: `corrected ${++token}` } }));
  });
});
