// A scatter of meetings by how many spoke (on a log scale) against a value,
// each dot nudged sideways by a fixed jitter from its start time.
import { ChartTip, useChartTip } from '../ChartTip';
import { jitter, SCATTER, scatterTicks, scatterX, scatterY } from '../chartMath';
import { useNavigationStore } from '../../../stores/navigationStore';

export interface ScatterDot {
  meetingId: string | null;
  title: string | null;
  startedAt: number;
  people: number;
  value: number;
  highlighted: boolean;
  detail: string;
}

export function ScatterChart({
  dots,
  fromTwo,
  max,
  yTicks,
  label,
  curve,
  guide,
}: {
  dots: readonly ScatterDot[];
  fromTwo: boolean;
  max: number;
  yTicks: { value: number; text: string }[];
  label: string;
  /** A dashed curve y = f(people), sampled from 2 to 14 people. */
  curve?: (people: number) => number;
  /** A dashed guide line at this value. */
  guide?: number;
}) {
  const tip = useChartTip();
  const openMeeting = useNavigationStore((s) => s.selectMeeting);
  const curvePath = curve
    ? Array.from({ length: 51 }, (_, i) => {
        const p = 2 + (i * 12) / 50;
        return `${i === 0 ? 'M' : 'L'}${scatterX(p, fromTwo).toFixed(2)},${scatterY(curve(p), max).toFixed(2)}`;
      }).join(' ')
    : null;
  const bottom = SCATTER.top + SCATTER.plotHeight;
  return (
    <div className="relative" onMouseLeave={tip.hide}>
      <svg viewBox={`0 0 ${SCATTER.width} ${SCATTER.height}`} role="img" aria-label={label} className="w-full" data-testid="scatter-chart">
        {yTicks.map((t) => (
          <g key={t.value}>
            <line x1={SCATTER.left} x2={SCATTER.left + SCATTER.plotWidth} y1={scatterY(t.value, max)} y2={scatterY(t.value, max)} stroke="var(--line)" />
            <text x={SCATTER.left - 6} y={scatterY(t.value, max) + 3} textAnchor="end" fontSize={10} fill="var(--ink-3)">
              {t.text}
            </text>
          </g>
        ))}
        {scatterTicks(fromTwo).map((p) => (
          <text key={p} x={scatterX(p, fromTwo)} y={bottom + 14} textAnchor="middle" fontSize={10} fill="var(--ink-3)">
            {p}
          </text>
        ))}
        <text x={SCATTER.left + SCATTER.plotWidth / 2} y={bottom + 32} textAnchor="middle" fontSize={10} fill="var(--ink-3)">
          people who spoke
        </text>
        {curvePath && <path d={curvePath} fill="none" stroke="var(--ink-3)" strokeDasharray="4 3" />}
        {guide !== undefined && (
          <line x1={SCATTER.left} x2={SCATTER.left + SCATTER.plotWidth} y1={scatterY(guide, max)} y2={scatterY(guide, max)} stroke="var(--ink-3)" strokeDasharray="4 3" />
        )}
        {dots.map((dot, i) => {
          const x = scatterX(dot.people, fromTwo) + jitter(dot.startedAt);
          const y = scatterY(dot.value, max);
          const text = `${dot.title && dot.title.trim() !== '' ? dot.title : 'Untitled meeting'} · ${dot.detail}`;
          return (
            <circle
              key={`${dot.meetingId ?? 'gone'}-${i}`}
              cx={x}
              cy={y}
              r={4.2}
              fill={dot.highlighted ? 'var(--accent)' : 'var(--ink-4)'}
              data-highlighted={dot.highlighted}
              className={dot.meetingId ? 'cursor-pointer' : undefined}
              onMouseEnter={() => tip.show(text, x / SCATTER.width, y / SCATTER.height)}
              onClick={() => dot.meetingId && openMeeting(dot.meetingId)}
            >
              <title>{text}</title>
            </circle>
          );
        })}
      </svg>
      <ChartTip tip={tip.tip} />
    </div>
  );
}
