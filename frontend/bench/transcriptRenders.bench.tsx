// How many transcript rows redraw per live change: with 5,000 lines and a fixed
// viewport at the bottom, a token on the pending line, an edit of a committed
// line and a newly appended line should each redraw that one row only.
// Prints the counts; never gates anything.
import { act } from '@testing-library/react';
import { afterAll, bench, describe } from 'vitest';
import { useEngineStore } from '../src/stores/engineStore';
import type { TranscriptLine } from '../src/views/meeting/types';
import { LiveTranscriptPane } from '../src/views/meeting/transcript/LiveTranscriptPane';
import { paneProps } from '../src/views/meeting/testing/paneProps';
import { dispatch, drawAtBottom, LINES, liveLine, loadLiveLines, mockLayout, onRowRender, renders, renderTotal } from './liveTranscript';

let token = 0;

function Pane() {
  const segments = useEngineStore((s) => s.segments) as unknown as TranscriptLine[];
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
  mockLayout();
  loadLiveLines(LINES);
  const view = drawAtBottom(<Pane />);
  act(() => dispatch({ type: 'segmentPatched', id: `line-${LINES - 1}`, patch: { text: 'and then' } }));
  return view;
}

function measure(name: string, change: () => void): void {
  renders.clear();
  act(change);
  const ids = [...renders.keys()];
  console.log(`[transcriptRenders] ${name}: ${ids.length} row(s) redrawn, ${renderTotal()} render(s)${ids.length ? ` (${ids.join(', ')})` : ''}`);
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
