// The prose layout's line metrics, derived from the paragraph font so that
// the speaker washes of neighbouring lines just touch and the footnote
// numbers sit on the cap height.
import { useEffect, type RefObject } from 'react';

export interface FontMeasure {
  fontSize: number;
  /** The height of the font's text box (ascent + descent). */
  textHeight: number;
  /** The ascent of the digit "1" in the note-reference font, or null when unknown. */
  digitAscent: number | null;
  /** How far that font's baseline sits below the text's. */
  baselineOffset: number;
}

export function flowMetrics(m: FontMeasure): Record<string, string> {
  const lineHeight = Math.max(m.fontSize * 2.05, m.textHeight / 0.79);
  const washPad = Math.max(0, (lineHeight * 0.79 - m.textHeight) / 2);
  const paraGap = Math.max(0, lineHeight - (m.textHeight + 2 * washPad));
  const out: Record<string, string> = {
    '--flow-line-height': `${lineHeight.toFixed(2)}px`,
    '--flow-wash-pad': `${washPad.toFixed(2)}px`,
    '--flow-para-gap': `${paraGap.toFixed(2)}px`,
  };
  const a = m.digitAscent;
  if (a !== null && a >= 0.4 * m.fontSize && a <= m.fontSize) {
    out['--flow-note-lift'] = `${(-(a - (m.baselineOffset + washPad))).toFixed(2)}px`;
  }
  return out;
}

function measure(el: HTMLElement): FontMeasure | null {
  const style = getComputedStyle(el);
  const fontSize = parseFloat(style.fontSize);
  if (!Number.isFinite(fontSize) || fontSize <= 0) return null;
  // The content box of an inline span with normal line height is the font's text box.
  const probe = document.createElement('span');
  probe.className = 'flow-prose text-[17px]';
  probe.textContent = 'Hg';
  probe.style.cssText = 'position:absolute;visibility:hidden;line-height:normal;white-space:nowrap';
  el.appendChild(probe);
  const textHeight = probe.getBoundingClientRect().height;
  probe.remove();
  if (!(textHeight > 0)) return null;
  const ctx = document.createElement('canvas').getContext('2d');
  let digitAscent: number | null = null;
  if (ctx) {
    ctx.font = `${0.62 * fontSize}px ${getComputedStyle(document.body).fontFamily}`;
    const a = ctx.measureText('1').actualBoundingBoxAscent;
    digitAscent = Number.isFinite(a) ? a : null;
  }
  return { fontSize, textHeight, digitAscent, baselineOffset: 0 };
}

/** Writes the metrics on the element after fonts load and on resize, only when they changed. */
export function useFlowTypography(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const apply = () => {
      let measured: FontMeasure | null = null;
      try {
        measured = measure(el);
      } catch {
        measured = null;
      }
      if (!measured) return;
      for (const [name, value] of Object.entries(flowMetrics(measured))) {
        if (el.style.getPropertyValue(name) !== value) el.style.setProperty(name, value);
      }
    };
    apply();
    void document.fonts?.ready.then(apply);
    window.addEventListener('resize', apply);
    return () => window.removeEventListener('resize', apply);
  }, [ref]);
}
