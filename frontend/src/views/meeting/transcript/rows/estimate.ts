// Row heights before a row is measured, from its text and the list's width,
// so that the scrollbar and jumps into unrendered parts land close enough.
import type { TimelineItem } from '../layout';

const REM = 16;
/** Height of the speaker cell's avatar ring. */
export const AVATAR_RING_PX = 28;
export const DEFAULT_ESTIMATE_PX = 60;
const LINE_PX = 1.6875 * REM;
const CHAR_PX = 1.125 * REM * 0.4375;

// CJK ideographs, kana, hangul and full-width forms take about a full em.
const WIDE = /[\u1100-\u11ff\u2e80-\u2fdf\u3000-\u30ff\u3100-\u31ff\u3200-\u9fff\uac00-\ud7af\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/u;

export function charsPerLine(widthPx: number): number {
  const raw = (widthPx - 15 * REM) / CHAR_PX;
  return Math.max(1, raw - Math.min(3, raw * 0.2));
}

/** The text's width in narrow characters: wide characters count 1/0.4375 each. */
export function textUnits(text: string): number {
  let units = 0;
  for (const ch of text) units += WIDE.test(ch) ? 1 / 0.4375 : 1;
  return units;
}

export function estimateLineHeight(text: string, important: boolean, widthPx: number, first: boolean, units = textUnits(text)): number {
  const lines = Math.max(1, Math.ceil(units / charsPerLine(widthPx)));
  const room = (important ? 1 : 0.5) * REM;
  return room + Math.max(AVATAR_RING_PX, lines * LINE_PX) + (first ? 0 : 0.25 * REM);
}

export function estimateItem(item: TimelineItem | undefined, widthPx: number, first: boolean, hidden: boolean, text?: string): number {
  if (!item) return DEFAULT_ESTIMATE_PX;
  if (item.kind === 'screenshot') return 15 * REM;
  if (item.kind === 'note' || hidden) return 0;
  if (widthPx <= 0) return DEFAULT_ESTIMATE_PX;
  return estimateLineHeight(text ?? item.line.text, !!item.line.important, widthPx, first);
}

/** `estimateItem`, told the item's place in the list so that it can answer from what it worked out there before. */
export type Estimator = (item: TimelineItem | undefined, widthPx: number, first: boolean, hidden: boolean, text: string | undefined, index: number) => number;

/**
 * `estimateItem` that keeps, per place in the list, the line, the text and
 * the width it estimated there, and per line its text's width: the list
 * estimates every unmeasured row again whenever its items change (every
 * arrival of a live line), which must not cost a walk over all their text,
 * nor working each height out again; lines that moved (a split above them)
 * keep their text's width.
 */
export function createEstimator(): Estimator {
  const units = new WeakMap<object, { text: string; units: number }>();
  let keptWidth = -1;
  const lines: unknown[] = [];
  const texts: string[] = [];
  const sizes: number[] = [];
  return (item, widthPx, first, hidden, text, index) => {
    if (!item || item.kind !== 'segment' || hidden || widthPx <= 0 || first) return estimateItem(item, widthPx, first, hidden, text);
    if (widthPx !== keptWidth) {
      keptWidth = widthPx;
      lines.length = texts.length = sizes.length = 0;
    }
    const shown = text ?? item.line.text;
    if (lines[index] === item.line && texts[index] === shown) return sizes[index]!;
    let known = units.get(item.line);
    if (known?.text !== shown) units.set(item.line, (known = { text: shown, units: textUnits(shown) }));
    const size = estimateLineHeight(shown, !!item.line.important, widthPx, false, known.units);
    lines[index] = item.line;
    texts[index] = shown;
    sizes[index] = size;
    return size;
  };
}
