// The density field of the strip: one bar per bucket, drawn twice (in full
// colour before the playhead, mixed towards grey after it). Heights and
// opacities glide to new values on animation frames that write straight to
// the drawing, and only where a bar's text form changed, so a frame never
// re-renders the component tree.
import { useEffect, useRef } from 'react';
import { barColours, barPath, barShape, BASELINE, type Bucket } from './density';
import { easeOutCubic } from './timeline';

export const BAR_GLIDE_MS = 260;

export interface DensityBarsProps {
  buckets: readonly Bucket[];
  /** Buckets before the reached extent; later ones draw nothing. */
  drawn: number;
  /** The playhead, in buckets from the left. */
  split: number;
  /** Jump instead of gliding (reduced motion, another meeting). */
  jump: boolean;
  meetingId: string;
}

export function DensityBars({ buckets, drawn, split, jump, meetingId }: DensityBarsProps) {
  const played = useRef<SVGGElement | null>(null);
  const ahead = useRef<SVGGElement | null>(null);
  const shown = useRef<{ height: number; opacity: number }[]>([]);
  const written = useRef<string[]>([]);
  const last = useRef({ meetingId, count: buckets.length });
  const count = buckets.length;

  useEffect(() => {
    const a = played.current?.children;
    const b = ahead.current?.children;
    if (!a || !b) return;
    const targets = buckets.map((bucket, i) => barShape(bucket, i < drawn));
    const instant = jump || last.current.meetingId !== meetingId || last.current.count !== count || shown.current.length !== count;
    last.current = { meetingId, count };
    if (instant) written.current = [];
    const from = instant ? targets : shown.current;
    const write = (values: { height: number; opacity: number }[]) => {
      shown.current = values;
      for (let i = 0; i < values.length; i++) {
        const v = values[i]!;
        const d = barPath(i, v.height);
        const opacity = v.opacity.toFixed(3);
        const key = `${d}|${opacity}`;
        if (written.current[i] === key) continue;
        written.current[i] = key;
        for (const layer of [a, b]) {
          const path = layer[i];
          if (!path) continue;
          path.setAttribute('d', d);
          path.setAttribute('opacity', opacity);
        }
      }
    };
    if (instant) {
      write(targets);
      return;
    }
    const started = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = easeOutCubic((now - started) / BAR_GLIDE_MS);
      write(targets.map((to, i) => {
        const f = from[i] ?? to;
        return { height: f.height + (to.height - f.height) * t, opacity: f.opacity + (to.opacity - f.opacity) * t };
      }));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [buckets, drawn, jump, meetingId, count]);

  const id = `density-${meetingId}`;
  const layer = (which: 'played' | 'ahead') =>
    buckets.map((bucket, i) => <path key={i} fill={barColours(bucket.dominantSlot)[which]} />);
  return (
    <g data-testid="density-bars">
      <defs>
        <clipPath id={`${id}-played`}>
          <rect x={0} y={0} width={Math.max(0, split)} height={BASELINE} />
        </clipPath>
        <clipPath id={`${id}-ahead`}>
          <rect x={Math.max(0, split)} y={0} width={Math.max(0, count - split)} height={BASELINE} />
        </clipPath>
      </defs>
      <g ref={played} clipPath={`url(#${id}-played)`}>
        {layer('played')}
      </g>
      <g ref={ahead} clipPath={`url(#${id}-ahead)`}>
        {layer('ahead')}
      </g>
    </g>
  );
}
