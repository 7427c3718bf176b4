// The ear's pill: level bars, the words and at most one action button, at the
// width the back end granted, pinned to its anchored side. The row it draws
// is also what the hidden measuring copy lays out.
//
//   <EarPill look={look} shown={shown} gestures={g} reducedMotion={false} />

import { forwardRef, type CSSProperties, type PointerEvent, type RefObject } from 'react';
import { cn } from '../../components/shared/cn';
import { earOverlays, type EarLook } from './earLook';
import type { EarGestures } from './gestures';
import { useLevelBars } from './levelBars';
import { plainText, type EarBars, type EarWords, type Segment } from './wording';
import type { Shown } from './widthNegotiation';

export const PILL_HEIGHT = 36;
export const PILL_INSET = 12;

const TONE: Record<EarWords['tone'], string> = {
  filled: 'bg-accent text-[var(--ear-on-accent)] border-transparent',
  red: 'bg-elevated text-rec-ink border-rec',
  grey: 'bg-elevated text-[var(--ear-grey)] border-[var(--ear-case-in)]',
  plain: 'bg-elevated text-ink border-[var(--ear-case-in)]',
};

function SegmentText({ segment }: { segment: Segment }) {
  switch (segment.role) {
    case 'vary':
      return <span className="min-w-0 truncate">{segment.text}</span>;
    case 'soft':
      return <span className="shrink-0 whitespace-pre tabular-nums opacity-70">{segment.text}</span>;
    case 'clock':
      return <span data-testid="ear-clock" className="ml-1.5 shrink-0 tabular-nums opacity-70">{segment.text}</span>;
    default:
      return <span className="shrink-0 whitespace-pre">{segment.text}</span>;
  }
}

function Bars({ mode, jump, reducedMotion }: { mode: EarBars; jump: boolean; reducedMotion: boolean }) {
  const scales = useLevelBars(mode === 'level' && !reducedMotion);
  if (mode === 'none') return null;
  return (
    <span data-testid="ear-bars" data-mode={mode} aria-hidden className="flex h-4 shrink-0 items-center gap-[3px]">
      {scales.map((scale, i) => {
        const style: CSSProperties = { transform: `scaleY(${jump && !reducedMotion ? 1 : scale})`, transition: 'transform 66ms linear' };
        if (mode === 'speaking' && !reducedMotion) style.animation = `breathe 0.9s ease-in-out ${i * 150}ms infinite`;
        return <span key={i} className="h-4 w-[3px] rounded-full bg-current" style={style} />;
      })}
    </span>
  );
}

/** The row's content: what the measuring copy and the pill both lay out. */
export function EarRow({ words, jump = false, reducedMotion = false }: { words: EarWords; jump?: boolean; reducedMotion?: boolean }) {
  return (
    <>
      <Bars mode={words.bars} jump={jump} reducedMotion={reducedMotion} />
      <span data-testid="ear-words" className="flex min-w-0 items-baseline">
        {words.segments.map((s, i) => (
          <SegmentText key={i} segment={s} />
        ))}
      </span>
      {words.button && (
        <span data-ear-button="" data-testid="ear-button" role="button" tabIndex={-1} className="shrink-0 rounded-full bg-sunken px-2 py-0.5 text-xs font-medium text-ink">
          {words.button}
        </span>
      )}
    </>
  );
}

export const ROW_CLASS = 'flex h-9 items-center gap-2 px-3.5 text-sm font-medium';

/** The measuring copy: laid out at its natural width, never seen. */
export const MeasuringRow = forwardRef<HTMLDivElement, { words: EarWords }>(function MeasuringRow({ words }, ref) {
  return (
    <div ref={ref} aria-hidden data-testid="ear-measure" className={cn(ROW_CLASS, 'pointer-events-none invisible fixed left-0 top-0 w-max border')}>
      <EarRow words={words} />
    </div>
  );
});

export interface EarPillProps {
  look: EarLook;
  shown: Shown<EarWords>;
  gestures: EarGestures;
  /** The words area, which takes the pointer while pressed. */
  rowRef: RefObject<HTMLDivElement | null>;
  jump: boolean;
  reducedMotion: boolean;
}

const onButton = (target: EventTarget | null) => target instanceof Element && target.closest('[data-ear-button]') !== null;

export function accessibleLabel(name: string, plain: string, canHold: boolean): string {
  if (plain === name) return name;
  const hint = canHold ? 'Click to open, hold to talk, drag to move.' : 'Click to open, drag to move.';
  return `${name}. ${plain}. ${hint}`;
}

export function EarPill({ look, shown, gestures, rowRef, jump, reducedMotion }: EarPillProps) {
  const { words, anchor } = shown;
  const name = look.name ?? 'Assistant';
  const plain = plainText(words);
  const latch = look.latch !== null && words.tone === 'red' ? Math.min(1, Math.max(0, look.latch)) : null;
  const pointer = (run: (e: PointerEvent<HTMLDivElement>) => void) => (e: PointerEvent<HTMLDivElement>) => run(e);

  return (
    <div
      role="group"
      aria-label={name}
      data-testid="ear-pill"
      data-base={look.base}
      data-overlays={earOverlays(look).join(' ')}
      data-line={words.line}
      data-tone={words.tone}
      data-anchor={anchor}
      className={cn('fixed overflow-hidden rounded-full border shadow-[var(--ear-shadow)]', TONE[words.tone])}
      style={{
        top: PILL_INSET,
        [anchor]: PILL_INSET,
        width: shown.width,
        height: PILL_HEIGHT,
        opacity: shown.hidden ? 0 : 1,
        transition: reducedMotion ? undefined : 'width 300ms ease',
      }}
    >
      <div
        ref={rowRef}
        role="button"
        tabIndex={0}
        aria-label={accessibleLabel(name, plain, look.canHold)}
        className={cn(ROW_CLASS, 'h-full w-full cursor-default select-none', anchor === 'right' ? 'justify-end' : 'justify-start')}
        onPointerDown={pointer((e) => gestures.press(e.pointerId, e.clientX, e.clientY, onButton(e.target), e.button === 0))}
        onPointerMove={pointer((e) => gestures.move(e.pointerId, e.clientX, e.clientY))}
        onPointerUp={pointer((e) => gestures.release(e.pointerId))}
        onPointerCancel={pointer((e) => gestures.cancel(e.pointerId))}
        onLostPointerCapture={pointer((e) => gestures.cancel(e.pointerId))}
        onClick={(e) => gestures.click(onButton(e.target))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            gestures.click(false);
          }
        }}
      >
        <EarRow words={words} jump={jump} reducedMotion={reducedMotion} />
      </div>
      {latch !== null && (
        <span data-testid="ear-latch" aria-hidden className="absolute bottom-0 left-0 h-[3px] bg-rec" style={{ width: `${latch * 100}%` }} />
      )}
      <span role="status" aria-live="polite" className="sr-only">
        {plain}
      </span>
    </div>
  );
}
