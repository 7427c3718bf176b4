// Paints find results into the committed runs on screen with the page's
// highlight registry; the active match is named by its offset in the line's
// text, which each run translates through its own offset.
import { useEffect } from 'react';
import type { FindState } from '../layout';

const MATCH = 'transcript-match';
const ACTIVE = 'transcript-match-active';

/** Where `query` occurs in `text`, ignoring case. */
export function matchOffsets(text: string, query: string): number[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  const hay = text.toLowerCase();
  const out: number[] = [];
  for (let at = hay.indexOf(q); at >= 0; at = hay.indexOf(q, at + q.length)) out.push(at);
  return out;
}

/** The text node and offset at a character offset within an element. */
function point(root: Node, offset: number): [Node, number] | null {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let left = offset;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (left <= length) return [node, left];
    left -= length;
  }
  return null;
}

interface Registry {
  set(name: string, value: unknown): void;
  delete(name: string): void;
}
const registry = (): Registry | null => (globalThis as { CSS?: { highlights?: Registry } }).CSS?.highlights ?? null;
const HighlightCtor = () => (globalThis as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight ?? null;

export function useProseFindHighlights(root: HTMLElement | null, find: FindState | null, rendered: unknown): void {
  useEffect(() => {
    const highlights = registry();
    const Highlight = HighlightCtor();
    if (!root || !highlights || !Highlight) return;
    const active = find?.matches[find.activeIndex] ?? null;
    const all: Range[] = [];
    const current: Range[] = [];
    root.querySelectorAll<HTMLElement>('.flow-run:not([data-live]) [data-utterance-text]').forEach((el) => {
      const run = el.closest<HTMLElement>('[data-segment-id]');
      const base = Number(el.dataset.utteranceOffset ?? 0);
      const length = find?.query.trim().length ?? 0;
      for (const at of matchOffsets(el.textContent ?? '', find?.query ?? '')) {
        const from = point(el, at);
        const to = point(el, at + length);
        if (!from || !to) continue;
        const range = document.createRange();
        range.setStart(...from);
        range.setEnd(...to);
        const isActive = active !== null && run?.dataset.segmentId === active.segmentId && base + at === active.offset;
        (isActive ? current : all).push(range);
      }
    });
    highlights.set(MATCH, new Highlight(...all));
    highlights.set(ACTIVE, new Highlight(...current));
  }, [root, find, rendered]);
  useEffect(
    () => () => {
      registry()?.delete(MATCH);
      registry()?.delete(ACTIVE);
    },
    [],
  );
}
