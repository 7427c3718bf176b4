// Wires the live pane's following of the bottom to its scroller: growth of
// the content, the wheel, scrollbar drags, and the frame's detach callback.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Id } from '../../types';
import { createAutoScroll, type AutoScroll } from './autoScroll';

export function useLiveAutoScroll(scroller: HTMLElement | null, meetingId: Id, paused: boolean): { tracking: boolean; auto: AutoScroll } {
  const [tracking, setTracking] = useState(true);
  const element = useRef(scroller);
  element.current = scroller;
  const auto = useMemo(() => createAutoScroll(() => element.current, setTracking), []);

  useEffect(() => auto.reset(), [auto, meetingId]);
  useEffect(() => auto.setPaused(paused), [auto, paused]);

  useEffect(() => {
    const el = scroller;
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
    const content = el.firstElementChild;
    const observer = typeof ResizeObserver === 'undefined' || !content ? null : new ResizeObserver(() => auto.onGrowth());
    if (observer && content) observer.observe(content);
    auto.onGrowth();
    return () => {
      el.removeEventListener('wheel', wheel);
      el.removeEventListener('pointerdown', down);
      el.removeEventListener('scroll', scroll);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      observer?.disconnect();
    };
  }, [auto, scroller]);

  return { tracking, auto };
}
