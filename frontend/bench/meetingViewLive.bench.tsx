// Time per live change at 5,000 lines on the whole meeting view: the pane as
// in transcriptLive.bench.tsx, with the header, the player bar and the side
// column around it, in React's development build (production/ has the
// production build's figures). A file of its own: no other scene listens to
// the engine store while it runs. Never gates.
import { act, render } from '@testing-library/react';
import { afterAll, bench, describe } from 'vitest';
import { flush } from '../src/views/meeting/testing/meetingPage';
import { LINES, liveChanges, loadLiveLines, mockLayout, msPerChange, parkAtBottom, recordingMeetingView } from './liveTranscript';

mockLayout();
loadLiveLines(LINES);
const changes = liveChanges(LINES);
const view = render(recordingMeetingView());
await act(flush);
parkAtBottom(view.container, act);
act(changes.tokenOnPending);
const token = msPerChange(50, changes.tokenOnPending, act);
const append = msPerChange(50, changes.appendLine, act);
console.log(`[meetingViewLive] 5,000 lines: a token on the pending line: ${token.toFixed(2)} ms each`);
console.log(`[meetingViewLive] 5,000 lines: an appended line (commit + new pending): ${append.toFixed(2)} ms each`);

describe('live line on the whole meeting view, 5,000 lines', () => {
  afterAll(() => view.unmount());

  bench('token on the pending line', () => act(changes.tokenOnPending));
  bench('appended line', () => act(changes.appendLine));
});
