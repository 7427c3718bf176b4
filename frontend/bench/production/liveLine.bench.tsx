// Time per live line at 5,000 lines in React's production build, along the
// pane's frame path ("pane") or through the whole meeting view ("view"), as
// LIVE_SCENE says; `npm run bench:production` runs both, one process each,
// so only one scene listens to the engine store. The development build's
// figures are in ../transcriptLive.bench.tsx and ../meetingViewLive.bench.tsx.
import { bench, describe } from 'vitest';
import { paneDetail } from '../../src/views/meeting/testing/fixtures';
import { meetingPage } from '../../src/views/meeting/testing/meetingPage';
import { FramedLivePane, LINES, liveChanges, loadLiveLines, mockLayout, msPerChange, recordingMeetingView } from '../liveTranscript';
import { applySync, drawScene, expectDrawn, inProduction, thenFinish } from './scene';

const sceneName = process.env.LIVE_SCENE === 'view' ? 'view' : 'pane';

async function liveScene() {
  mockLayout();
  loadLiveLines(LINES);
  let arrived = '';
  const changes = liveChanges(LINES, (lines) => (arrived = lines.arrived));
  const ui =
    sceneName === 'view'
      ? recordingMeetingView()
      : meetingPage({}, { detail: paneDetail({ state: 'recording' }) }).wrap(<FramedLivePane />);
  const scene = await drawScene(ui);
  applySync(changes.tokenOnPending);
  const token = msPerChange(50, changes.tokenOnPending, applySync);
  const append = msPerChange(50, changes.appendLine, applySync);
  expectDrawn(scene.host, arrived);
  const label = `[production ${sceneName}] 5,000 lines`;
  console.log(`${label}: a token on the pending line: ${token.toFixed(2)} ms each`);
  console.log(`${label}: an appended line (commit + new pending): ${append.toFixed(2)} ms each`);
  return { changes, scene, lastArrived: () => arrived };
}

const live = inProduction ? await liveScene() : null;
if (!inProduction) console.log('[production] skipped: run with NODE_ENV=production (npm run bench:production)');

describe.skipIf(!live)(`live line in the production build, ${sceneName}, 5,000 lines`, () => {
  bench('token on the pending line', () => applySync(live!.changes.tokenOnPending));
  bench(
    'appended line',
    () => applySync(live!.changes.appendLine),
    thenFinish(() => {
      try {
        expectDrawn(live!.scene.host, live!.lastArrived());
      } finally {
        live!.scene.unmount();
      }
    }),
  );
});
