// "Your week": a column per weekday and a cell per half hour from 8 AM,
// shaded by how many meetings fell in it; a cell picks its meetings.
import { cn } from '../../../components/shared/cn';
import { countOf } from '../../../format/insights';
import { weekCellOpacity } from '../chartMath';
import { ChartTip, useChartTip } from '../ChartTip';
import { hour12 } from '../dates';
import { slotText } from '../figures';
import type { Pick } from '../snapshot';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri'];
const HOUR_LABELS = [8, 10, 12, 14, 16, 18];

export function WeekGrid({
  counts,
  picked,
  onPick,
}: {
  counts: readonly (readonly number[])[];
  picked: Pick | null;
  onPick: (pick: Pick) => void;
}) {
  const tip = useChartTip();
  const slots = Math.max(0, ...counts.map((day) => day.length));
  const max = Math.max(0, ...counts.flat());
  const isPicked = (weekday: number, slot: number) =>
    picked?.selection.kind === 'slot' && picked.selection.weekday === weekday && picked.selection.slot === slot;
  return (
    <div className="flex gap-2 text-2xs text-ink-3">
      <div className="relative w-10 shrink-0" style={{ marginTop: 16 }} aria-hidden>
        {HOUR_LABELS.map((h) => (
          <span key={h} className="absolute right-0" style={{ top: `${(((h - 8) * 2) / Math.max(1, slots)) * 100}%` }}>
            {hour12(h)}
          </span>
        ))}
      </div>
      <div className="relative grid flex-1 grid-cols-5 gap-1" onMouseLeave={tip.hide} data-testid="week-grid">
        {WEEKDAYS.map((name, weekday) => (
          <div key={name} className="flex flex-col gap-px">
            <span className="h-4 text-center">{name}</span>
            {Array.from({ length: slots }, (_, slot) => {
              const count = counts[weekday]?.[slot] ?? 0;
              const opacity = weekCellOpacity(count, max);
              const text = `${slotText(weekday, slot)} · ${countOf(count, 'meeting')}`;
              return (
                <button
                  key={slot}
                  type="button"
                  aria-label={text}
                  aria-pressed={isPicked(weekday, slot)}
                  disabled={opacity === null}
                  className={cn('relative h-3 rounded-sm bg-sunken', isPicked(weekday, slot) && 'ring-2 ring-ink')}
                  onMouseEnter={() => tip.show(text, (weekday + 0.5) / 5, (slot + 1) / (slots + 1))}
                  onClick={() => onPick({ selection: { kind: 'slot', weekday, slot }, title: slotText(weekday, slot) })}
                >
                  {opacity !== null && <span className="absolute inset-0 rounded-sm bg-accent" style={{ opacity }} />}
                </button>
              );
            })}
          </div>
        ))}
        <ChartTip tip={tip.tip} />
      </div>
    </div>
  );
}
