// A small canvas meter showing that audio arrives: the newest level samples
// as bars, the newest at the right, with a slow glow while nothing sounds.
//   <LevelMeter bars={16} />

import { useEffect, useRef } from 'react';
import { useReducedMotion } from '../shared/hooks';
import { readRing } from './levels';
import {
  BAR_GAP,
  BAR_WIDTH,
  COLOUR_STEPS,
  DEFAULT_BARS,
  METER_HEIGHT,
  barTargets,
  colourStep,
  drawnHeight,
  easeHeight,
  glowAmount,
  glowPosition,
  meterWidth,
} from './meter';

function token(el: Element, name: string, fallback: string): string {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v === '' ? fallback : v;
}

/** Colours mixed in OKLCH from `low` to `high`, one per step. */
function ramp(low: string, high: string): string[] {
  return Array.from(
    { length: COLOUR_STEPS },
    (_, i) => `color-mix(in oklch, ${high} ${i}%, ${low})`,
  );
}

export function LevelMeter({ bars = DEFAULT_BARS, className }: { bars?: number; className?: string }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext?.('2d');
    if (!el || !ctx) return;
    const dpr = window.devicePixelRatio || 1;
    const width = meterWidth(bars);
    el.width = Math.round(width * dpr);
    el.height = Math.round(METER_HEIGHT * dpr);
    const active = ramp(token(el, '--color-ink-3', '#888'), token(el, '--color-ink', '#222'));
    const idle = ramp(token(el, '--color-ink-4', '#bbb'), token(el, '--color-ink-2', '#555'));
    const drawn = new Array<number>(bars).fill(0);
    let frame = 0;

    const draw = (time: number) => {
      const ring = readRing();
      const targets = barTargets(bars, ring);
      const glowing = !reduced && !(ring.micMuted && ring.systemMuted);
      const glow = glowPosition(time, bars);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, width, METER_HEIGHT);
      for (let b = 0; b < bars; b++) {
        const target = targets[b] ?? 0;
        drawn[b] = easeHeight(drawn[b] ?? 0, target, reduced);
        const h = targets[b] === null ? drawnHeight(0) : drawnHeight(drawn[b] ?? 0);
        ctx.fillStyle =
          targets[b] === null
            ? (idle[glowing ? Math.round(glowAmount(b, glow) * 100) : 0] ?? '')
            : (active[colourStep(h)] ?? '');
        const x = b * (BAR_WIDTH + BAR_GAP);
        const y = (METER_HEIGHT - h) / 2;
        ctx.beginPath();
        if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, BAR_WIDTH, h, 1);
        else ctx.rect(x, y, BAR_WIDTH, h);
        ctx.fill();
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [bars, reduced]);

  return (
    <canvas
      ref={canvas}
      className={className}
      style={{ width: meterWidth(bars), height: METER_HEIGHT }}
      aria-hidden="true"
      data-testid="level-meter"
    />
  );
}
