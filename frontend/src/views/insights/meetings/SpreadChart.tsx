// A spread: the 10th to 90th percentile band, the middle half darker and a
// tick at the median, on a scale from `min` to `max`.
import type { Percentiles } from '../snapshot';

export function SpreadChart({ spread, min, max }: { spread: Percentiles; min: number; max: number }) {
  const at = (v: number) => `${((Math.min(Math.max(v, min), max) - min) / Math.max(1e-9, max - min)) * 100}%`;
  const width = (a: number, b: number) => `calc(${at(b)} - ${at(a)})`;
  return (
    <div className="relative h-2 rounded-full bg-sunken" aria-hidden data-testid="spread-chart">
      <span className="absolute inset-y-0 rounded-full bg-accent/30" style={{ left: at(spread.p10), width: width(spread.p10, spread.p90) }} />
      <span className="absolute inset-y-0 rounded-full bg-accent/70" style={{ left: at(spread.p25), width: width(spread.p25, spread.p75) }} />
      <span className="absolute -inset-y-1 w-0.5 bg-ink" style={{ left: at(spread.p50) }} />
    </div>
  );
}
