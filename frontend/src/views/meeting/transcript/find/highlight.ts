// Marks find results through the document's custom highlight registry, so the
// line's own text nodes stay untouched (editing and selection keep working).
// Without the registry nothing is drawn.
import { occurrences } from './matches';

export const MATCH = 'transcript-match';
export const MATCH_ACTIVE = 'transcript-match-active';

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

function registry(): { highlights: HighlightRegistry; make: (...ranges: Range[]) => unknown } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Ctor = (globalThis as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight;
  if (!css?.highlights || !Ctor) return null;
  return { highlights: css.highlights, make: (...ranges) => new Ctor(...ranges) };
}

/** Ranges of text offsets inside an element, across its text nodes. */
function rangeAt(root: Element, start: number, length: number): Range | null {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let seen = 0;
  let range: Range | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const len = node.textContent?.length ?? 0;
    if (!range && start < seen + len) {
      range = root.ownerDocument.createRange();
      range.setStart(node, start - seen);
    }
    if (range && start + length <= seen + len) {
      range.setEnd(node, start + length - seen);
      return range;
    }
    seen += len;
  }
  return null;
}

export interface PaintedLine {
  element: Element;
  /** Ordinal of the active occurrence within this line's text, or -1. */
  activeOrdinal: number;
}

/** Paints every occurrence of the query in the given rendered lines; clears when the query is empty. */
export function paintHighlights(lines: readonly PaintedLine[], query: string): void {
  const reg = registry();
  if (!reg) return;
  const all: Range[] = [];
  const active: Range[] = [];
  if (query !== '') {
    for (const { element, activeOrdinal } of lines) {
      occurrences(element.textContent ?? '', query).forEach((at, ordinal) => {
        const range = rangeAt(element, at, query.length);
        if (!range) return;
        (ordinal === activeOrdinal ? active : all).push(range);
      });
    }
  }
  reg.highlights.set(MATCH, reg.make(...all));
  reg.highlights.set(MATCH_ACTIVE, reg.make(...active));
}

export function clearHighlights(): void {
  const reg = registry();
  reg?.highlights.delete(MATCH);
  reg?.highlights.delete(MATCH_ACTIVE);
}
