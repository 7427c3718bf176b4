// A paragraph that reveals a growing text a little behind, at a reading pace;
// the characters revealed since the last render fade in.
//
//   <LiveTextReveal text={live} caret />

import { useEffect, useRef, useState } from 'react';
import { useReducedMotion } from '../shared/hooks';
import { listeningCaret, nextRevealStep, settleReveal } from './reveal';

export interface LiveTextRevealProps {
  text: string;
  prefix?: string;
  caret?: boolean;
  /** Shows a listening caret, whose height follows `level`, instead of text. */
  listening?: boolean;
  level?: number;
  /** Reveals at once. */
  instant?: boolean;
  /** Spreads the characters behind over this many milliseconds. */
  paceWindowMs?: number;
  className?: string;
  /** The jitter of unpaced steps; Math.random unless given. */
  random?: () => number;
}

// Keeps the line's height while the text is empty.
const ZERO_WIDTH_SPACE = '\u200B';

export function LiveTextReveal({
  text,
  prefix,
  caret = false,
  listening = false,
  level = 0,
  instant = false,
  paceWindowMs,
  className,
  random = Math.random,
}: LiveTextRevealProps) {
  const reduced = useReducedMotion();
  const [count, setCount] = useState(text.length);
  const settled = settleReveal(count, text.length, { immediate: reduced || instant });
  // Adjusting during render, so a jump or a shrink never shows a stale frame.
  if (settled !== count) setCount(settled);

  const randomRef = useRef(random);
  randomRef.current = random;
  useEffect(() => {
    const step = nextRevealStep(settled, text.length, { paceWindowMs, random: () => randomRef.current() });
    if (!step) return;
    const timer = setTimeout(() => setCount(step.count), step.delayMs);
    return () => clearTimeout(timer);
  }, [settled, text.length, paceWindowMs]);

  const lastRendered = useRef(settled);
  useEffect(() => {
    lastRendered.current = settled;
  }, [settled]);
  const stableLength = Math.min(lastRendered.current, settled);

  return (
    <p className={className}>
      {ZERO_WIDTH_SPACE}
      {prefix}
      {listening ? (
        <ListeningCaret level={level} />
      ) : (
        <>
          {text.slice(0, stableLength)}
          {settled > stableLength && (
            <span key={stableLength} className="char-fade">
              {text.slice(stableLength, settled)}
            </span>
          )}
          {caret && <span className="preview-caret ml-px" aria-hidden="true" data-testid="reveal-caret" />}
        </>
      )}
    </p>
  );
}

function ListeningCaret({ level }: { level: number }) {
  const { scale, opacity } = listeningCaret(level);
  return (
    <span
      aria-hidden="true"
      data-testid="listening-caret"
      className="inline-block h-[1.1em] w-0.5 rounded-full bg-accent align-text-bottom transition-transform duration-75"
      style={{ transform: `scaleY(${scale})`, opacity }}
    />
  );
}
