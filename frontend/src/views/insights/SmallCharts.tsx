// The small charts of the stat cards: bars per period, or dots per period
// with a dashed line at their average.
import { cn } from '../../components/shared/cn';
import { barHeight, dotPlaces } from './chartMath';
import { ChartTip, useChartTip } from './ChartTip';

export function SmallBars({
  values,
  tips,
  small = false,
  tone = 'accent',
}: {
  values: readonly number[];
  tips: readonly string[];
  small?: boolean;
  tone?: 'accent' | 'ink';
}) {
  const tip = useChartTip();
  const max = Math.max(0, ...values);
  return (
    <div className="relative flex items-end gap-px" style={{ height: small ? 16 : 36 }} onMouseLeave={tip.hide} data-testid="small-bars">
      {values.map((value, i) => {
        const height = barHeight(value, max);
        return (
          <div
            key={i}
            className="flex h-full flex-1 items-end"
            aria-label={tips[i]}
            role="img"
            onMouseEnter={() => tip.show(tips[i] ?? '', (i + 0.5) / values.length)}
          >
            {height > 0 && (
              <div className={cn('w-full rounded-sm', tone === 'accent' ? 'bg-accent' : 'bg-ink-2')} style={{ height: `${height}%` }} />
            )}
          </div>
        );
      })}
      <ChartTip tip={tip.tip} />
    </div>
  );
}

export function SmallDots({ values, tips }: { values: readonly (number | null)[]; tips: readonly string[] }) {
  const tip = useChartTip();
  const { y, average } = dotPlaces(values);
  const n = values.length;
  return (
    <div className="relative h-9" onMouseLeave={tip.hide} data-testid="small-dots">
      {average !== null && (
        <div className="absolute inset-x-0 border-t border-dashed border-line-strong" style={{ top: `${average}%` }} />
      )}
      {y.map((place, i) =>
        place === null ? (
          // A period without a value still answers the pointer with its tooltip.
          <div
            key={i}
            role="img"
            aria-label={tips[i]}
            className="absolute inset-y-0"
            style={{ left: `${(i / n) * 100}%`, width: `${100 / n}%` }}
            onMouseEnter={() => tip.show(tips[i] ?? '', (i + 0.5) / n, 0.5)}
          />
        ) : (
          <div
            key={i}
            role="img"
            aria-label={tips[i]}
            className="absolute size-1.5 -translate-x-1/2 -translate-y-1/2 rounded-full bg-accent"
            style={{ left: `${((i + 0.5) / n) * 100}%`, top: `${place}%` }}
            onMouseEnter={() => tip.show(tips[i] ?? '', (i + 0.5) / n, place / 100)}
          />
        ),
      )}
      <ChartTip tip={tip.tip} />
    </div>
  );
}
