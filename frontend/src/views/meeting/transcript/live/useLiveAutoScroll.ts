// Wires the live pane's following of the bottom to its scroller: growth of
// the content, the wheel, scrollbar drags, and the frame's detach callback.
import { useEffect, useMemo, useState } from 'react';
import type { Id } from '../../types';
import { createAutoScroll, type AutoScroll } from './autoScroll';

export function useLiveAutoScroll(
  scroller: { current: HTMLElement | null },
  content: { current: HTMLElement | null },
  meetingId: Id,
  paused: boolean,
): { tracking: boolean; auto: AutoScroll } {
  const [tracking, setTracking] = useState(true);
  const auto = useMemo(() => createAutoScroll(() => scroller.current, setTracking), [scroller]);

  useEffect(() => auto.reset(), [auto, meetingId]);
  useEffect(() => auto.setPaused(paused), [auto, paused]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => auto.onWheel(e.deltaY);
    const down = (e: PointerEvent) => auto.onPointerDown(e.clientX);
    const scroll = () => auto.onScroll();
    const up = () => auto.onPointerUp();
    el.addEventListener('wheel', wheel, { passive: true });
    el.addEventListener('pointerdown', down);
    el.addEventListener('scroll', scroll, { passive: true });
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    const observed = content.current ?? el.firstElementChild;
    const observer = typeof ResizeObserver === 'undefined' || !observed ? null : new ResizeObserver(() => auto.onGrowth());
    if (observer && observed) observer.observe(observed);
    return () => {
      el.removeEventListener('wheel', wheel);
      el.removeEventListener('pointerdown', down);
      el.removeEventListener('scroll', scroll);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      observer?.disconnect();
    };
  }, [auto, scroller, content]);

  return { tracking, auto };
}
