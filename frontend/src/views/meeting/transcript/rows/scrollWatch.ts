// Scrolling a virtual list to an item that may not be rendered yet: issue the
// scroll, then watch a few frames and issue it again (instantly) should the
// list stall before the item is in view. A wheel or touch by the user ends
// the watch.
export const WATCH_FRAMES = 20;
export const STALL_FRAMES = 2;

export interface ScrollTarget {
  /** Issues the scroll; `instant` after a stall. */
  issue(instant: boolean): void;
  /** The item's element, when rendered. */
  element(): HTMLElement | null;
}

/** Whether the element overlaps the viewport by at least min(its height, viewport − offset) − 1 px. */
export function inView(el: HTMLElement, scroller: HTMLElement, offset = 0): boolean {
  const a = el.getBoundingClientRect();
  const b = scroller.getBoundingClientRect();
  const overlap = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return overlap >= Math.min(a.height, b.height - offset) - 1;
}

/** Wholly inside the scroller shrunk by `inset` px at top and bottom. */
export function whollyVisible(el: HTMLElement, scroller: HTMLElement, inset = 24): boolean {
  const a = el.getBoundingClientRect();
  const b = scroller.getBoundingClientRect();
  return a.top >= b.top + inset && a.bottom <= b.bottom - inset;
}

export interface Watcher {
  /** Ends any running watch (the user took over). */
  cancel(): void;
  watch(scroller: HTMLElement, target: ScrollTarget, offset: number): void;
}

export function createWatcher(
  raf: (cb: () => void) => number = requestAnimationFrame,
  cancelRaf: (id: number) => void = cancelAnimationFrame,
): Watcher {
  let generation = 0;
  let frame = 0;
  return {
    cancel() {
      generation++;
      cancelRaf(frame);
    },
    watch(scroller, target, offset) {
      const mine = ++generation;
      cancelRaf(frame);
      target.issue(target.element() === null);
      let frames = 0;
      let last = scroller.scrollTop;
      let still = 0;
      const tick = () => {
        if (mine !== generation) return;
        frames++;
        const el = target.element();
        if (el && inView(el, scroller, offset)) return;
        if (scroller.scrollTop === last) {
          if (++still >= STALL_FRAMES) {
            still = 0;
            target.issue(true);
          }
        } else still = 0;
        last = scroller.scrollTop;
        if (frames < WATCH_FRAMES) frame = raf(tick);
      };
      frame = raf(tick);
    },
  };
}
