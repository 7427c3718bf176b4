// Timing marks: named wall-clock instants (milliseconds since the Unix epoch)
// sent to the program's log. Failures are ignored.
//
//   await sendMark(channel, 'bundle_evaluated');
import { useEffect, useRef } from 'react';
import type { Channel } from '../ipc/transport';

export function epochNowMs(): number {
  return performance.timeOrigin + performance.now();
}

export function sendMark(channel: Channel, name: string, atEpochMs = epochNowMs()): Promise<void> {
  return channel.invoke('perf_mark', { name, atEpochMs }).then(
    () => {},
    () => {},
  );
}

/** Whether the document's content-loaded event has already fired. */
function contentLoadedFired(doc: Document): boolean {
  if (doc.readyState === 'complete') return true;
  const nav = performance.getEntriesByType?.('navigation')[0] as
    | PerformanceNavigationTiming
    | undefined;
  return (nav?.domContentLoadedEventStart ?? 0) > 0;
}

/** The marks of a main-window page load, in their order. */
export function sendBootMarks(channel: Channel, doc: Document = document): void {
  const evaluated = epochNowMs();
  void sendMark(channel, 'bundle_evaluated', evaluated).then(() => sendMark(channel, 'first_ipc'));
  if (contentLoadedFired(doc)) {
    void sendMark(channel, 'dom_content_loaded');
  } else {
    doc.addEventListener('DOMContentLoaded', () => void sendMark(channel, 'dom_content_loaded'), {
      once: true,
    });
  }
}

/** Sends the mark after two animation frames, when the frame has been drawn. */
export function sendMarkAfterFrames(channel: Channel, name: string, win: Window = window): Promise<void> {
  return new Promise<void>((done) =>
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => done())),
  ).then(() => sendMark(channel, name));
}

/** Sends `name` once per `key`, the first time `condition` holds. */
export function useMarkOnce(channel: Channel | null, name: string, key: string, condition: boolean): void {
  const sent = useRef(new Set<string>());
  useEffect(() => {
    if (!channel || !condition || sent.current.has(key)) return;
    sent.current.add(key);
    void sendMark(channel, name);
  }, [channel, name, key, condition]);
}
