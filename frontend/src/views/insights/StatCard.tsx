// A stat card: a small label, the value in the serif face with its unit, the
// change chip against the previous period, an optional small chart and a note.
import type { ReactNode } from 'react';
import { ArrowDown, ArrowRight, ArrowUp } from 'lucide-react';
import { cn } from '../../components/shared/cn';
import { cardNote, changeChip, wasTooltip } from './figures';
import type { InsightsRange } from './periods';

export interface StatCardProps {
  label: string;
  value: string;
  unit?: string;
  range: InsightsRange;
  /** The change: a relative delta, or percentage points with `points`. */
  change?: number | null;
  points?: boolean;
  /** The previous period's value, formatted. */
  previous?: string | null;
  chart?: ReactNode;
  note?: ReactNode;
}

export function StatCard({ label, value, unit, range, change, points = false, previous, chart, note }: StatCardProps) {
  const chip = changeChip(change, range, points);
  const noteLine = typeof note === 'string' || note === undefined || note === null ? cardNote(note as string | null, chip, previous, range) : note;
  return (
    <section aria-label={label} className="flex min-w-0 flex-col gap-2 rounded-lg border border-line bg-elevated p-4">
      <h3 className="text-2xs font-medium uppercase tracking-wide text-ink-3">{label}</h3>
      <div className="flex flex-wrap items-baseline gap-x-2 gap-y-1">
        <span className="font-serif text-display-sm text-ink" data-testid="stat-value">
          {value}
          {unit && <span className="ml-1 text-sm text-ink-3">{unit}</span>}
        </span>
        {chip && (
          <span className="inline-flex items-center gap-1.5 text-xs text-ink-3">
            <span
              className={cn(
                'inline-flex items-center gap-0.5 rounded-full px-1.5 py-0.5 font-medium',
                chip.direction === 'up' && 'bg-accent-soft text-accent-ink',
                chip.direction === 'down' && 'bg-sunken text-ink-2',
                chip.direction === 'flat' && 'bg-sunken text-ink-3',
              )}
              title={previous ? (wasTooltip(previous, range) ?? undefined) : undefined}
              data-testid="change-chip"
              data-direction={chip.direction}
            >
              {chip.direction === 'up' && <ArrowUp size={11} aria-label="up" />}
              {chip.direction === 'down' && <ArrowDown size={11} aria-label="down" />}
              {chip.direction === 'flat' && <ArrowRight size={11} aria-label="flat" />}
              {chip.text}
            </span>
            <span>{chip.versus}</span>
          </span>
        )}
      </div>
      {chart}
      {noteLine && <div className="text-xs text-ink-3">{noteLine}</div>}
    </section>
  );
}
