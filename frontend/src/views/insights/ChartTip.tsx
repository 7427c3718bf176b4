// A chart's tooltip: above the pointed spot, lined up with it by where it lies
// across the chart (right-aligned beyond 70 %, left-aligned before 30 %).
//   const tip = useChartTip();  <div onMouseLeave={tip.hide}>…<ChartTip tip={tip.tip} /></div>
import { useCallback, useState } from 'react';
import { tooltipAlign } from './chartMath';

export interface TipAt {
  text: string;
  /** Across the chart, 0..1. */
  x: number;
  /** Down the chart, 0..1 (0 is its top). */
  y: number;
}

export function useChartTip() {
  const [tip, setTip] = useState<TipAt | null>(null);
  const show = useCallback((text: string, x: number, y = 0) => setTip({ text, x, y }), []);
  const hide = useCallback(() => setTip(null), []);
  return { tip, show, hide };
}

const SHIFT = { start: '0%', center: '-50%', end: '-100%' };

export function ChartTip({ tip }: { tip: TipAt | null }) {
  if (!tip) return null;
  const align = tooltipAlign(tip.x);
  return (
    <div
      role="tooltip"
      className="pointer-events-none absolute z-10 whitespace-nowrap rounded-md bg-ink px-2 py-1 text-xs text-bg shadow-md"
      style={{
        left: `${tip.x * 100}%`,
        top: `${tip.y * 100}%`,
        transform: `translate(${SHIFT[align]}, calc(-100% - 6px))`,
      }}
    >
      {tip.text}
    </div>
  );
}
