// One month of days for the date filter: days with a meeting carry a dot and
// are the only ones that can be picked; today has a ring, the chosen day is bold.
import { useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { IconButton } from '../../components/shared/Buttons';
import { cn } from '../../components/shared/cn';
import { dateKey, parseDateKey } from '../../format/dates';
import { WEEKDAY_INITIALS, monthCells, monthOf, monthTitle, shiftMonth } from './monthGrid';

export function DateCalendar({
  dates,
  selectedKey,
  onPick,
}: {
  dates: ReadonlySet<string>;
  selectedKey: string | null;
  onPick(key: string): void;
}) {
  // Opens at the chosen day's month, else at today's.
  const [shown, setShown] = useState(() => monthOf((selectedKey && parseDateKey(selectedKey)) || new Date()));
  const today = dateKey(Date.now() / 1000);
  return (
    <div data-testid="date-calendar">
      <div className="mb-1 flex items-center justify-between">
        <IconButton icon={<ChevronLeft size={14} />} label="Previous month" size="xs" onClick={() => setShown((m) => shiftMonth(m, -1))} />
        <span className="text-sm font-medium text-ink">{monthTitle(shown)}</span>
        <IconButton icon={<ChevronRight size={14} />} label="Next month" size="xs" onClick={() => setShown((m) => shiftMonth(m, 1))} />
      </div>
      <div className="grid grid-cols-7 text-center text-2xs text-ink-3" aria-hidden>
        {WEEKDAY_INITIALS.map((d, i) => (
          <span key={i} className="py-1">
            {d}
          </span>
        ))}
      </div>
      <div role="grid" className="grid grid-cols-7 gap-y-0.5 text-center">
        {monthCells(shown.year, shown.month).map((cell) => {
          const hasMeeting = dates.has(cell.key);
          const chosen = cell.key === selectedKey;
          return (
            <button
              key={cell.key}
              type="button"
              role="gridcell"
              data-date={cell.key}
              aria-selected={chosen}
              disabled={!hasMeeting}
              className={cn(
                'relative mx-auto flex size-7 flex-col items-center justify-center rounded-full text-xs',
                cell.inMonth ? 'text-ink' : 'text-ink-4',
                !hasMeeting && 'cursor-default opacity-60',
                hasMeeting && 'hover:bg-[var(--bg-overlay-hover)]',
                cell.key === today && 'ring-1 ring-accent',
                chosen && 'bg-accent-soft font-bold text-accent-ink',
              )}
              onClick={() => onPick(cell.key)}
            >
              {cell.day}
              {hasMeeting && <span aria-hidden data-dot className="absolute bottom-0.5 size-1 rounded-full bg-accent" />}
            </button>
          );
        })}
      </div>
    </div>
  );
}
