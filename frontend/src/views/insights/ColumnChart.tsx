// Columns side by side over a base line, each with a tooltip; a column with a
// pick action is a button (pressed when picked), a future period is faint.
import { cn } from '../../components/shared/cn';
import { AxisLabels } from './AxisLabels';
import { columnHeight } from './chartMath';
import { ChartTip, useChartTip } from './ChartTip';

export interface Column {
  value: number;
  tip: string;
  future?: boolean;
  picked?: boolean;
  /** Present when the column can be picked. */
  onPick?: () => void;
}

export function ColumnChart({
  columns,
  height,
  tone = 'accent',
  labels,
  testId,
}: {
  columns: readonly Column[];
  height: number;
  tone?: 'accent' | 'ink';
  labels?: { text: string; at: number }[];
  testId?: string;
}) {
  const tip = useChartTip();
  const max = Math.max(1, ...columns.map((c) => c.value));
  return (
    <div className="flex flex-col gap-1" data-testid={testId}>
      <div className="relative flex items-end gap-px border-b border-line" style={{ height }} onMouseLeave={tip.hide}>
        {columns.map((column, i) => {
          const h = column.future ? 3 : columnHeight(column.value, max);
          const bar = (
            <span
              className={cn('block w-full rounded-t-sm', column.future ? 'bg-line' : tone === 'accent' ? 'bg-accent' : 'bg-ink-2')}
              style={{ height: `${h}%` }}
            />
          );
          const hover = () => tip.show(column.tip, (i + 0.5) / columns.length, 1 - h / 100);
          return column.onPick ? (
            <button
              key={i}
              type="button"
              aria-label={column.tip}
              aria-pressed={column.picked ?? false}
              className={cn('flex h-full flex-1 items-end rounded-t-sm', column.picked && 'ring-2 ring-ink')}
              onMouseEnter={hover}
              onClick={column.onPick}
            >
              {bar}
            </button>
          ) : (
            <div key={i} role="img" aria-label={column.tip} className="flex h-full flex-1 items-end" onMouseEnter={hover}>
              {bar}
            </div>
          );
        })}
        <ChartTip tip={tip.tip} />
      </div>
      {labels && <AxisLabels labels={labels} />}
    </div>
  );
}
