// The day columns of "Day by day" for periods counted in days or weeks: one
// column per day, the meetings as blocks from start to end, scheduled ones
// dashed, weekends shaded and, in a current period, a line at the time now.
import { cn } from '../../../components/shared/cn';
import { useNow } from '../../../components/shared/hooks';
import { dateKey } from '../../../format/dates';
import { insightLength } from '../../../format/insights';
import { AxisLabels } from '../AxisLabels';
import { ChartTip, useChartTip } from '../ChartTip';
import { clock12, dayMonth, hour12, keyDate, secondsDate, weekdayDay } from '../dates';
import { blockOpacity, blockPlace, dayLabelEvery, daysBetween, hourSpan } from '../dayColumns';
import type { InsightsSnapshot } from '../snapshot';

const minuteOf = (seconds: number) => {
  const d = secondsDate(seconds);
  return d.getHours() * 60 + d.getMinutes();
};

export function DayColumns({
  snapshot: s,
  pickedDay,
  onPickDay,
}: {
  snapshot: InsightsSnapshot;
  pickedDay: string | null;
  onPickDay: (date: string) => void;
}) {
  const tip = useChartTip();
  const now = useNow(60_000) / 1000;
  const firstKey = s.series[0]?.key ?? dateKey(s.start);
  const lastKey = s.unit === 'day' ? (s.series[s.series.length - 1]?.key ?? dateKey(s.end - 1)) : dateKey(s.end - 1);
  const days = daysBetween(firstKey, lastKey);
  const span = hourSpan([...s.points, ...s.scheduled.map((m) => ({ startedAt: m.start, endedAt: m.end }))]);
  const few = days.length <= 14;
  const every = dayLabelEvery(days.length);
  const current = s.range === 'thisWeek' || s.range === 'thisMonth';
  const today = dateKey(now);
  const hours = span.to - span.from;
  const labelHours = Array.from({ length: hours + 1 }, (_, i) => span.from + i).filter((h) => h % 2 === 0);
  return (
    <div className="flex flex-col gap-1">
      <div className="flex gap-2">
        <div className="relative w-10 shrink-0 text-2xs text-ink-3" aria-hidden>
          {labelHours.map((h) => (
            <span key={h} className="absolute right-0 -translate-y-1/2" style={{ top: `${((h - span.from) / hours) * 100}%` }}>
              {hour12(h)}
            </span>
          ))}
        </div>
        <div className="relative flex h-56 flex-1 gap-px" onMouseLeave={tip.hide} data-testid="day-columns">
          {days.map((key, index) => {
            const date = keyDate(key);
            const weekend = date.getDay() === 0 || date.getDay() === 6;
            const meetings = s.points.filter((p) => dateKey(p.startedAt) === key);
            const scheduled = s.scheduled.filter((m) => dateKey(m.start) === key);
            const x = (index + 0.5) / days.length;
            return (
              <div key={key} className={cn('relative flex-1', weekend && 'bg-sunken')}>
                <button
                  type="button"
                  aria-label={`${dayMonth(date)}, open its meetings`}
                  aria-pressed={pickedDay === key}
                  className={cn('absolute inset-0', pickedDay === key && 'ring-2 ring-ink')}
                  onClick={() => onPickDay(key)}
                />
                {meetings.map((m, i) => {
                  const place = blockPlace(m, span, 1.2);
                  const title = m.title && m.title.trim() !== '' ? m.title : 'Untitled meeting';
                  const text = `${title} · ${clock12(minuteOf(m.startedAt))} · ${insightLength(m.endedAt - m.startedAt)}`;
                  return (
                    <div
                      key={`${m.meetingId ?? 'gone'}-${i}`}
                      role="img"
                      aria-label={text}
                      className="pointer-events-auto absolute overflow-hidden rounded-sm bg-accent px-0.5 text-3xs leading-tight text-white"
                      style={{
                        top: `${place.top}%`,
                        height: `${place.height}%`,
                        left: few ? '10%' : '20%',
                        width: few ? '80%' : '60%',
                        opacity: blockOpacity(m.yourShare),
                      }}
                      onMouseEnter={() => tip.show(text, x, place.top / 100)}
                      onClick={() => onPickDay(key)}
                    >
                      {few && place.height > 7 ? title : null}
                    </div>
                  );
                })}
                {scheduled.map((m, i) => {
                  const place = blockPlace({ startedAt: m.start, endedAt: m.end }, span, 1.2);
                  const text = `${m.title && m.title.trim() !== '' ? m.title : 'Scheduled'} · ${clock12(minuteOf(m.start))} · still to come`;
                  return (
                    <div
                      key={`scheduled-${i}`}
                      role="img"
                      aria-label={text}
                      className="absolute rounded-sm border border-dashed border-accent"
                      style={{ top: `${place.top}%`, height: `${place.height}%`, left: few ? '10%' : '20%', width: few ? '80%' : '60%' }}
                      onMouseEnter={() => tip.show(text, x, place.top / 100)}
                    />
                  );
                })}
                {current && key === today && (
                  <div
                    className="pointer-events-none absolute inset-x-0 border-t border-rec"
                    style={{ top: `${((minuteOf(now) / 60 - span.from) / hours) * 100}%` }}
                    data-testid="now-line"
                  >
                    <span className="absolute -left-1 -top-1 size-2 rounded-full bg-rec" />
                  </div>
                )}
              </div>
            );
          })}
          <ChartTip tip={tip.tip} />
        </div>
      </div>
      <div className="ml-12">
        <AxisLabels
          labels={days.flatMap((key, index) => {
            if (index % every !== 0) return [];
            const date = keyDate(key);
            return [{ text: few ? weekdayDay(date) : dayMonth(date), at: (index + 0.5) / days.length, strong: current && key === today }];
          })}
        />
      </div>
    </div>
  );
}
