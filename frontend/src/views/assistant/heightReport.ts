// The height the card's content wants, so the back end can size the window:
// each child's height, the part of the turns that does not fit, any room a
// child wants, the card's border and 16 px, rounded up.
//   wantedHeight(card) === 312
export function wantedHeight(card: HTMLElement): number {
  let total = 0;
  for (const child of Array.from(card.children) as HTMLElement[]) {
    let height = child.getBoundingClientRect().height;
    const scrollers = child.matches('[data-turns-scroller]')
      ? [child]
      : (Array.from(child.querySelectorAll('[data-turns-scroller]')) as HTMLElement[]);
    for (const s of scrollers) height += Math.max(0, s.scrollHeight - s.clientHeight);
    const wanted = Number(child.dataset.wantedHeight);
    if (Number.isFinite(wanted) && wanted > height) height = wanted;
    total += height;
  }
  const style = getComputedStyle(card);
  const border = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
  return Math.ceil(total + border + 16);
}

export const HEIGHT_REPORT_MS = 50;

/** Watches the card and sends its wanted height at most every 50 ms, only when it changed. */
export function watchHeight(card: HTMLElement, send: (height: number) => void): () => void {
  let last: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const measure = () => {
    timer = null;
    const height = wantedHeight(card);
    if (height !== last) {
      last = height;
      send(height);
    }
  };
  const changed = () => {
    if (timer === null) timer = setTimeout(measure, HEIGHT_REPORT_MS);
  };
  const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(changed);
  const observeSizes = () => {
    if (!resize) return;
    resize.disconnect();
    resize.observe(card);
    for (const child of Array.from(card.children)) resize.observe(child);
    for (const s of Array.from(card.querySelectorAll('[data-turns-scroller] > *'))) resize.observe(s);
  };
  const mutations = new MutationObserver(() => {
    observeSizes();
    changed();
  });
  mutations.observe(card, { subtree: true, childList: true, characterData: true, attributes: true });
  observeSizes();
  changed();
  return () => {
    if (timer !== null) clearTimeout(timer);
    resize?.disconnect();
    mutations.disconnect();
  };
}
