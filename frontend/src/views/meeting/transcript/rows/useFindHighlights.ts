// Paints the find results into the rows on screen, again whenever the query,
// the matches or the rendered rows change. With no query and nothing painted
// there is nothing to do (the list redraws often while a meeting is live).
import { useEffect, useRef } from 'react';
import type { FindState } from '../layout';
import { clearHighlights, paintHighlights, type PaintedLine } from '../find/highlight';
import { normaliseQuery } from '../find/matches';

export function useFindHighlights(root: HTMLElement | null, find: FindState | null, rendered: unknown): void {
  const painted = useRef(false);
  useEffect(() => {
    if (!root) return;
    const query = find ? normaliseQuery(find.query) : '';
    if (query === '' && !painted.current) return;
    painted.current = query !== '';
    const active = find?.matches[find.activeIndex];
    const lines: PaintedLine[] = [];
    root.querySelectorAll<HTMLElement>('[data-segment-id]').forEach((row) => {
      const text = row.querySelector('[data-line-text]');
      if (!text) return;
      const id = row.dataset.segmentId;
      const activeOrdinal =
        active && active.segmentId === id ? find!.matches.filter((m) => m.segmentId === id).findIndex((m) => m.offset === active.offset) : -1;
      lines.push({ element: text, activeOrdinal });
    });
    paintHighlights(lines, query);
  }, [root, find, rendered]);
  useEffect(() => () => clearHighlights(), []);
}
