// The day heat map of "Day by day" for periods counted in months: weeks as
// columns from Monday, each day shaded by the rank of its meeting time.
import { cn } from '../../../components/shared/cn';
import { insightLength } from '../../../format/insights';
import { HEAT_LEVELS, heatGrid, heatStart } from '../heatMap';
import { keyDate, monthName, weekdayDayMonthYear } from '../dates';
import { dateKey } from '../../../format/dates';
import type { InsightsSnapshot } from '../snapshot';

const ROW_LABELS = ['Mon', '', 'Wed', '', 'Fri', '', ''];

export function DayHeatMap({
  snapshot: s,
  pickedDay,
  onPickDay,
}: {
  snapshot: InsightsSnapshot;
  pickedDay: string | null;
  onPickDay: (date: string) => void;
}) {
  const start = heatStart(s.range, s.firstDay, s.series[0]?.key, s.start);
  const weeks = heatGrid({ start, lastDay: dateKey(s.end - 1), firstDay: s.firstDay, daySeconds: s.daySeconds });
  const gridStart = weeks[0]?.days[0]?.key;
  const firstUseLater = s.firstDay !== null && gridStart !== undefined && s.firstDay > gridStart;
  return (
    <div className="flex flex-col gap-2" data-testid="day-heat-map">
      <div className="flex gap-1 overflow-x-auto">
        <div className="flex shrink-0 flex-col gap-0.5 pt-4 text-2xs text-ink-3" aria-hidden>
          {ROW_LABELS.map((l, i) => (
            <span key={i} className="h-3 leading-3">
              {l}
            </span>
          ))}
        </div>
        {weeks.map((week) => (
          <div key={week.days[0]!.key} className="flex shrink-0 flex-col gap-0.5">
            <span className="h-4 text-2xs text-ink-3">{week.month ? monthName(week.monday) : ''}</span>
            {week.days.map((day) =>
              day.blank ? (
                <span key={day.key} className="size-3" />
              ) : (
                <button
                  key={day.key}
                  type="button"
                  aria-label={`${weekdayDayMonthYear(day.date)} · ${day.seconds > 0 ? insightLength(day.seconds) : 'no meetings'}`}
                  title={`${weekdayDayMonthYear(day.date)} · ${day.seconds > 0 ? insightLength(day.seconds) : 'no meetings'}`}
                  aria-pressed={pickedDay === day.key}
                  disabled={day.level === null}
                  className={cn(
                    'relative size-3 rounded-sm bg-sunken',
                    day.beforeFirstUse && 'border border-line-strong bg-transparent',
                    pickedDay === day.key && 'ring-2 ring-ink',
                  )}
                  onClick={() => onPickDay(day.key)}
                >
                  {day.level !== null && <span className="absolute inset-0 rounded-sm bg-accent" style={{ opacity: day.level }} />}
                </button>
              ),
            )}
          </div>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-1 text-2xs text-ink-3">
        <span>Less</span>
        {HEAT_LEVELS.map((level) => (
          <span key={level} className="relative size-3 rounded-sm bg-sunken">
            <span className="absolute inset-0 rounded-sm bg-accent" style={{ opacity: level }} />
          </span>
        ))}
        <span>More</span>
        {firstUseLater && (
          <span className="ml-3">Outlined: before you started using vorma on {weekdayDayMonthYear(keyDate(s.firstDay!))}</span>
        )}
      </div>
    </div>
  );
}
