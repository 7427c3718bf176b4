// The player bar's clock: the elapsed time while live (refreshed every second),
// the settle value that glides the bar from live to ended, and the shown
// playhead, which follows the player and jumps where a seek puts it.
//
//   const { timing, setHead, elapsed, settle } = useBarTiming(kind, startedAt, duration, meetingId);
import { useEffect, useRef, useState } from 'react';
import { useReducedMotion } from '../../../components/shared/hooks';
import { useMeetingTime } from '../../../stores/playbackStore';
import { endedTiming, liveTiming, SETTLE_MS, type Timing } from './timeline';
import type { PlayerBarKind } from './types';

const elapsedSince = (start: number | null) => (start === null ? 0 : Math.max(0, Date.now() / 1000 - start));

export function useBarTiming(kind: PlayerBarKind, meetingStart: number | null, duration: number, meetingId: string) {
  const reduced = useReducedMotion();
  const [elapsed, setElapsed] = useState(() => elapsedSince(meetingStart));
  const lastElapsed = useRef(elapsed);
  const wasLive = useRef(kind === 'live');
  // A bar that was never live starts settled.
  const [settle, setSettle] = useState(kind === 'live' ? 0 : 1);

  useEffect(() => {
    if (kind !== 'live') return;
    const tick = () => setElapsed(elapsedSince(meetingStart));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [kind, meetingStart]);
  if (kind === 'live') lastElapsed.current = elapsed;

  useEffect(() => {
    if (kind === 'live') {
      wasLive.current = true;
      setSettle(0);
      return;
    }
    if (!wasLive.current || reduced) {
      setSettle(1);
      return;
    }
    wasLive.current = false;
    const started = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = Math.min(1, (now - started) / SETTLE_MS);
      setSettle(t);
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(frame);
      setSettle(1);
    };
  }, [kind, reduced]);

  // Another meeting never glides from this one.
  useEffect(() => {
    wasLive.current = kind === 'live';
    setSettle(kind === 'live' ? 0 : 1);
  }, [meetingId]);

  const meetingTime = useMeetingTime();
  const [head, setHead] = useState(meetingTime);
  useEffect(() => setHead(meetingTime), [meetingTime]);

  const timing: Timing =
    kind === 'live' ? liveTiming(elapsed) : endedTiming({ settle, lastElapsed: lastElapsed.current, duration, playhead: head });
  return { timing, elapsed, settle, head, setHead };
}
