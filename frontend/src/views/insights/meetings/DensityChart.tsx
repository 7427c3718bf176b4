// How long meetings run: the density of meeting lengths from 0 to 2 hours,
// the middle half shaded darker and a line at the median.
import { DENSITY, densityPoints, densityX } from '../chartMath';
import type { Percentiles } from '../snapshot';

const TICKS = [
  { minutes: 0, text: '0' },
  { minutes: 30, text: '30m' },
  { minutes: 60, text: '1h' },
  { minutes: 90, text: '1h 30m' },
  { minutes: 120, text: '2h' },
];

export function DensityChart({ values, length }: { values: readonly number[]; length: Percentiles }) {
  const points = densityPoints(values);
  const base = DENSITY.top + DENSITY.plotHeight;
  const line = points.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${x.toFixed(2)},${y.toFixed(2)}`).join(' ');
  const area = points.length > 0 ? `${line} L${points[points.length - 1]![0].toFixed(2)},${base} L${points[0]![0].toFixed(2)},${base} Z` : '';
  const from = densityX(length.p25 / 60);
  const to = densityX(length.p75 / 60);
  const clipId = 'density-middle-half';
  return (
    <svg viewBox={`0 0 ${DENSITY.width} ${DENSITY.height}`} role="img" aria-label="How long your meetings run" className="w-full" data-testid="density-chart">
      <defs>
        <clipPath id={clipId}>
          <rect x={from} y={0} width={Math.max(0, to - from)} height={DENSITY.height} />
        </clipPath>
      </defs>
      <path d={area} fill="var(--accent)" fillOpacity={0.1} />
      <path d={area} fill="var(--accent)" fillOpacity={0.24} clipPath={`url(#${clipId})`} />
      <path d={line} fill="none" stroke="var(--accent)" strokeWidth={1.5} />
      <line x1={densityX(length.p50 / 60)} x2={densityX(length.p50 / 60)} y1={DENSITY.top} y2={base} stroke="var(--ink)" />
      {TICKS.map((t) => (
        <text key={t.minutes} x={densityX(t.minutes)} y={base + 14} textAnchor="middle" fontSize={10} fill="var(--ink-3)">
          {t.text}
        </text>
      ))}
    </svg>
  );
}
