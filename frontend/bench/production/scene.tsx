// A live scene drawn by React's production build, the one users run. That
// build has no act(): a root is drawn and every change applied with
// flushSync, which renders, commits and runs the effects of a synchronous
// update before it returns. Runs only under NODE_ENV=production
// (`npm run bench:production`), which also compiles JSX for production.
import type { ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { flush } from '../../src/views/meeting/testing/meetingPage';
import { parkAtBottom } from '../liveTranscript';

export const inProduction = process.env.NODE_ENV === 'production';

export const applySync = (change: () => void) => void flushSync(change);

/** Draws `ui`, lets its reads answer and parks its transcript at the bottom. */
export async function drawScene(ui: ReactElement) {
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  flushSync(() => root.render(ui));
  // Answers arrive and the view opens; the production scheduler runs its
  // updates between macrotasks.
  for (let i = 0; i < 3; i++) await flush();
  parkAtBottom(host, applySync);
  return {
    host,
    /**
     * Unmounts at once. Unmounting drops every update still queued (a
     * Suspense retry, say); left mounted, the scheduler would commit one
     * after the page is gone.
     */
    unmount() {
      root.unmount();
      host.remove();
    },
  };
}

/**
 * Options for a file's last bench that run `done` once its timed runs end.
 * Vitest's bench mode runs no afterAll hooks, so the scene's clean-up rides
 * on tinybench's own teardown, which runs synchronously after the runs and
 * before the test environment goes.
 */
export function thenFinish(done: () => void) {
  return { teardown: (_task: unknown, mode?: 'warmup' | 'run') => void (mode === 'run' && done()) };
}

/** Fails the bench when the line that arrived last was not drawn: a figure for a view that draws nothing is no figure. */
export function expectDrawn(host: HTMLElement, lineId: string) {
  if (!host.querySelector(`[data-segment-id="${lineId}"]`)) throw new Error(`line ${lineId} was not drawn`);
}
