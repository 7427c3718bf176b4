// The live pane's following of the bottom. It tracks until the user moves
// away (wheel up, a scrollbar drag that ends away from the bottom, moving
// through find results) and picks up again when the user comes back within
// 50 px of the bottom or presses "Jump to latest".
export const BOTTOM_SLACK_PX = 50;

export interface ScrollerLike {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
  clientWidth: number;
  getBoundingClientRect(): { left: number };
}

export interface AutoScroll {
  tracking(): boolean;
  /** The find bar pauses following while it is open. */
  setPaused(paused: boolean): void;
  onGrowth(): void;
  onWheel(deltaY: number): void;
  onPointerDown(clientX: number): void;
  onScroll(): void;
  onPointerUp(): void;
  detach(): void;
  jumpToLatest(): void;
  /** Back to tracking (the pane was shown for a meeting). */
  reset(): void;
}

export function createAutoScroll(
  scroller: () => ScrollerLike | null,
  onTracking: (tracking: boolean) => void,
  raf: (cb: () => void) => unknown = requestAnimationFrame,
): AutoScroll {
  let tracking = true;
  let paused = false;
  let dragging = false;
  const set = (value: boolean) => {
    if (value === tracking) return;
    tracking = value;
    onTracking(value);
  };
  const toBottom = () => {
    const el = scroller();
    if (el) el.scrollTop = el.scrollHeight;
  };
  const recheck = () => {
    const el = scroller();
    if (el) set(el.scrollHeight - el.scrollTop - el.clientHeight <= BOTTOM_SLACK_PX);
  };
  return {
    tracking: () => tracking,
    setPaused(value) {
      paused = value;
    },
    onGrowth() {
      if (tracking && !paused) toBottom();
    },
    onWheel(deltaY) {
      if (deltaY < 0) set(false);
      else if (deltaY > 0) raf(recheck);
    },
    onPointerDown(clientX) {
      const el = scroller();
      if (el && clientX - el.getBoundingClientRect().left > el.clientWidth) dragging = true;
    },
    onScroll() {
      if (dragging) recheck();
    },
    onPointerUp() {
      if (!dragging) return;
      dragging = false;
      recheck();
    },
    detach() {
      set(false);
    },
    jumpToLatest() {
      set(true);
      toBottom();
    },
    reset() {
      dragging = false;
      set(true);
    },
  };
}
