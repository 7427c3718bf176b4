// The period picker: the current period's label, opening a list of the
// calendar periods, the rolling periods and "All time".
import { Fragment, useRef, useState } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { cn } from '../../components/shared/cn';
import { useClickOutside } from '../../components/shared/hooks';
import { comparisonOf, RANGE_GROUPS, rangeLabel, type InsightsRange } from './periods';

export function PeriodPicker({ range, onPick }: { range: InsightsRange; onPick: (range: InsightsRange) => void }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useClickOutside(root, open, () => setOpen(false));
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        className="inline-flex h-8 items-center gap-1.5 rounded-md border border-line bg-elevated px-3 text-sm text-ink hover:bg-hover"
        onClick={() => setOpen((o) => !o)}
      >
        {rangeLabel(range)}
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <div
          role="listbox"
          aria-label="Period"
          className="absolute right-0 top-full z-20 mt-1 w-60 rounded-lg border border-line bg-elevated p-1 shadow-lg"
          onKeyDown={(event) => event.key === 'Escape' && setOpen(false)}
        >
          {RANGE_GROUPS.map((group, g) => (
            <Fragment key={g}>
              {g > 0 && <hr role="separator" className="my-1 border-line" />}
              {group.map((option) => {
                const comparison = comparisonOf(option);
                return (
                  <div
                    key={option}
                    role="option"
                    aria-selected={option === range}
                    tabIndex={0}
                    className={cn('flex cursor-default items-start gap-2 rounded-md px-2 py-1.5 hover:bg-hover')}
                    onClick={() => {
                      onPick(option);
                      setOpen(false);
                    }}
                    onKeyDown={(event) => {
                      if (event.key !== 'Enter' && event.key !== ' ') return;
                      event.preventDefault();
                      onPick(option);
                      setOpen(false);
                    }}
                  >
                    <span className="flex-1">
                      <span className="block text-sm text-ink">{rangeLabel(option)}</span>
                      {comparison && <span className="block text-xs text-ink-3">vs {comparison}</span>}
                    </span>
                    {option === range && <Check size={14} aria-hidden className="mt-0.5 text-accent" />}
                  </div>
                );
              })}
            </Fragment>
          ))}
        </div>
      )}
    </div>
  );
}
