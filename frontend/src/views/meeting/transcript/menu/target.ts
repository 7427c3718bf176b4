// What a right-click on the transcript points at: the clicked line (and the
// run of it in the prose layout), the lines a selection covers, and the span
// of one line's text a correction would replace.
//   const target = menuTarget(event.target, root, { x, y }, document.getSelection());
import type { Id } from '../../types';

export interface CorrectionSpan {
  text: string;
  /** UTF-16 offsets within the line's full text. */
  startUtf16: number;
  endUtf16: number;
}

export interface MenuTarget {
  x: number;
  y: number;
  segmentId: Id;
  runKey: string;
  segmentIds: Id[];
  selection: CorrectionSpan | null;
}

/** A line's element: the rows and the prose runs carry `id="segment-…"` or `data-segment-id`. */
export const LINE_SELECTOR = '[id^="segment-"], [data-segment-id]';
const LINE = LINE_SELECTOR;
/** The element of a line's words: a row's text, a prose run's text. */
const UTTERANCE = '[data-line-text], [data-utterance-text]';
/** The pointer may stray this far outside the selection and still act on it. */
const SELECTION_SLOP = 4;
export const MAX_CORRECTION_LENGTH = 60;

export function lineElementOf(node: EventTarget | null, root: Element | null): HTMLElement | null {
  const start = node instanceof Element ? node : node instanceof Node ? node.parentElement : null;
  const el = start?.closest<HTMLElement>(LINE) ?? null;
  return el && root?.contains(el) ? el : null;
}

const withoutPrefix = (id: string) => (id.startsWith('segment-') ? id.slice('segment-'.length) : '');

export function lineIdOf(el: HTMLElement): Id {
  return el.dataset.segmentId ?? withoutPrefix(el.id);
}

export function runKeyOf(el: HTMLElement): string {
  return withoutPrefix(el.id) || lineIdOf(el);
}

const EDGE = /^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu;

/** The selected words without surrounding punctuation, and where they start in the raw selection. */
export function strippedSelection(raw: string): { text: string; start: number } | null {
  const lead = raw.length - raw.trimStart().length;
  const trimmed = raw.trim();
  const text = trimmed.replace(EDGE, '');
  if (text === '' || text.length > MAX_CORRECTION_LENGTH || /[\r\n]/.test(text)) return null;
  return { text, start: lead + trimmed.indexOf(text) };
}

function inside(rects: ArrayLike<DOMRect>, x: number, y: number): boolean {
  for (const r of Array.from(rects)) {
    if (x >= r.left - SELECTION_SLOP && x <= r.right + SELECTION_SLOP && y >= r.top - SELECTION_SLOP && y <= r.bottom + SELECTION_SLOP)
      return true;
  }
  return false;
}

/** The correction span of a selection that starts in the clicked line's words, or null. */
export function correctionSpan(range: Range, lineEl: HTMLElement): CorrectionSpan | null {
  const picked = strippedSelection(range.toString());
  if (!picked) return null;
  const startEl = range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement;
  const utterance = startEl?.closest<HTMLElement>(UTTERANCE);
  if (!utterance || !lineEl.contains(utterance)) return null;
  const before = document.createRange();
  before.setStart(utterance, 0);
  before.setEnd(range.startContainer, range.startOffset);
  const base = Number(utterance.dataset.utteranceOffset ?? 0) || 0;
  const startUtf16 = base + before.toString().length + picked.start;
  return { text: picked.text, startUtf16, endUtf16: startUtf16 + picked.text.length };
}

/** The menu's target for a right-click at (x, y) on `node`, or null when it is not on a line of `root`. */
export function menuTarget(
  node: EventTarget | null,
  root: Element | null,
  at: { x: number; y: number },
  selection: Selection | null,
): MenuTarget | null {
  const lineEl = lineElementOf(node, root);
  if (!lineEl || !root) return null;
  const segmentId = lineIdOf(lineEl);
  const alone: MenuTarget = { ...at, segmentId, runKey: runKeyOf(lineEl), segmentIds: [segmentId], selection: null };
  const range = selection && selection.rangeCount > 0 && !selection.isCollapsed ? selection.getRangeAt(0) : null;
  if (!range || range.toString().trim() === '') return alone;
  const rects = typeof range.getClientRects === 'function' ? range.getClientRects() : [];
  if (!inside(rects, at.x, at.y)) return alone;
  const covered: Id[] = [];
  for (const el of Array.from(root.querySelectorAll<HTMLElement>(LINE))) {
    const id = lineIdOf(el);
    if (range.intersectsNode(el) && !covered.includes(id)) covered.push(id);
  }
  return { ...alone, segmentIds: covered.length > 0 ? covered : [segmentId], selection: correctionSpan(range, lineEl) };
}
