// The element a list scrolls with: its nearest scrolling ancestor, else the
// main window's main area.
const SCROLLS = /(auto|scroll|overlay)/;

export function nearestScroller(el: HTMLElement | null): HTMLElement | null {
  if (!el) return null;
  for (let p = el.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (SCROLLS.test(style.overflowY) || SCROLLS.test(style.overflow)) return p;
  }
  return el.closest<HTMLElement>('[data-testid="main-area"]') ?? el.parentElement;
}

/** Where the list starts inside its scroller's content. */
export function offsetWithin(el: HTMLElement, scroller: HTMLElement): number {
  return el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

/** The pinned header's shift: pushed up by the next header once it reaches it. */
export function pinnedShift(nextHeaderStart: number | null, scrollOffset: number, pinnedHeight: number): number {
  if (nextHeaderStart === null) return 0;
  return Math.min(0, nextHeaderStart - scrollOffset - pinnedHeight);
}
