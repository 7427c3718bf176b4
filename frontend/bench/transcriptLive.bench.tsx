// Time per live change at 5,000 lines along the path the meeting view takes:
// engine store dispatch → the frame's selectors (layout lines, pending text)
// → the annotations → the live pane and its rows. Also the time of an edit in
// the historical pane. Prints row redraws beside the figures; never gates.
// React's development build: meetingViewLive.bench.tsx times the whole view,
// production/ both in the build users run.
import { act, fireEvent } from '@testing-library/react';
import type { ProfilerOnRenderCallback } from 'react';
import { afterAll, bench, describe, vi } from 'vitest';
import { useEngineStore } from '../src/stores/engineStore';
import { paneDetail, segment } from '../src/views/meeting/testing/fixtures';
import { renderInPage } from '../src/views/meeting/testing/meetingPage';
import { paneProps } from '../src/views/meeting/testing/paneProps';
import { HistoricalTranscriptPane } from '../src/views/meeting/transcript/HistoricalTranscriptPane';
import {
  drawAtBottom,
  FramedLivePane,
  LINES,
  liveChanges,
  loadLiveLines,
  mockLayout,
  onRowRender,
  renders,
  renderTotal,
} from './liveTranscript';

// Row renders during an append, by whose they are: the new line's, the
// committing line's (its text and state change, so it must draw again),
// rows that come into the drawn range as the list follows the bottom, and
// every other row's redraws, which an append should not cause.
const appendRenders = { arrived: 0, committing: 0, entering: 0, other: 0 };
let appending: { committing: string; arrived: string } | null = null;
const countRowRender: ProfilerOnRenderCallback = (id, ...rest) => {
  onRowRender(id, ...rest);
  if (!appending) return;
  if (id === appending.arrived) appendRenders.arrived++;
  else if (id === appending.committing) appendRenders.committing++;
  else if (rest[0] === 'mount') appendRenders.entering++;
  else appendRenders.other++;
};

function timed(name: string, runs: number, change: (i: number) => void, counted = true): void {
  renders.clear();
  Object.assign(appendRenders, { arrived: 0, committing: 0, entering: 0, other: 0 });
  appending = null;
  const started = performance.now();
  for (let i = 0; i < runs; i++) act(() => change(i));
  const ms = (performance.now() - started) / runs;
  appending = null;
  const each = (n: number) => (n / runs).toFixed(1);
  const rows = counted ? `, ${each(renderTotal())} row render(s) each` : '';
  const { arrived, committing, entering, other } = appendRenders;
  const split =
    arrived + committing + entering + other > 0
      ? ` (new line ${each(arrived)}, committing line ${each(committing)}, rows coming into the drawn range ${each(entering)}, other rows redrawn ${each(other)})`
      : '';
  console.log(`[transcriptLive] ${name}: ${ms.toFixed(2)} ms each${rows}${split}`);
}

/** A recording of `count` lines, the last one pending, drawn at the bottom. */
function liveMeeting(count: number) {
  mockLayout();
  loadLiveLines(count);
  const changes = liveChanges(count, (lines) => (appending = lines));
  const view = drawAtBottom(<FramedLivePane onRowRender={countRowRender} />);
  act(changes.tokenOnPending);
  const label = `${count.toLocaleString('en')} lines`;
  timed(`${label}: a token on the pending line`, 50, changes.tokenOnPending);
  timed(`${label}: an appended line (commit + new pending)`, 50, changes.appendLine);
  timed(`${label}: an edit of a committed line in view`, 50, changes.editCommittedInView);
  return {
    changes,
    done: () => {
      view.unmount();
      useEngineStore.setState({ segments: [] });
      vi.restoreAllMocks();
    },
  };
}

// The same changes on a short meeting first: the cost of a token should not grow with the meeting.
liveMeeting(500).done();

describe('live pane on the frame path, 5,000 lines', () => {
  const { changes, done } = liveMeeting(LINES);
  afterAll(done);

  bench('token on the pending line', () => act(changes.tokenOnPending));
  bench('appended line', () => act(changes.appendLine));
});

describe('historical pane, 5,000 lines', () => {
  mockLayout();
  const stored = Array.from({ length: LINES }, (_, i) =>
    segment(`s-${i}`, `line ${i} of the meeting, said at some length`, { startTime: i * 3, endTime: i * 3 + 2 }),
  );
  // Saves succeed, so each edit times the path a kept correction takes.
  const view = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, { db_update_segment_text: null }, { detail: paneDetail({}, { segments: stored }) });
  const edit = (i: number) => {
    const el = view.container.querySelector<HTMLElement>('[data-segment-id="s-3"] [role="textbox"]')!;
    el.textContent = `corrected words ${i}`;
    fireEvent.input(el);
    fireEvent.blur(el);
  };
  timed('5,000 stored lines: a text edit of one line', 50, edit, false);
  afterAll(() => view.unmount());

  let n = 100;
  bench('text edit of one line', () => act(() => edit(++n)));
});
