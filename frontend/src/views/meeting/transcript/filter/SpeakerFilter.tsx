// The toolbar's speaker filter: a multi-select popover of the meeting's voices.
import { Check, Users } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { Avatar, IconButton, Popover, SearchField, cn } from '../../../../components/shared';
import type { FilterOption } from './speakerFilter';

export interface SpeakerFilterProps {
  options: FilterOption[];
  selection: ReadonlySet<string>;
  onChange(selection: ReadonlySet<string>): void;
  /** Opening the filter closes the find bar. */
  onOpen(): void;
}

export function SpeakerFilter({ options, selection, onChange, onOpen }: SpeakerFilterProps) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return q ? options.filter((o) => o.label.toLowerCase().includes(q)) : options;
  }, [options, search]);
  const label = selection.size === 0 ? 'Filter by speaker' : `Filter by speaker (${selection.size})`;

  const toggle = (key: string) => {
    const next = new Set(selection);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    onChange(next);
  };

  return (
    <>
      <span ref={anchor} className="inline-flex">
      <IconButton
        icon={<Users size={15} />}
        label={label}
        active={selection.size > 0}
        onClick={() => {
          if (!open) onOpen();
          setOpen(!open);
        }}
      />
      </span>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} className="w-64 p-2">
        <SearchField value={search} onChange={setSearch} placeholder="Search speakers" autoFocus />
        <ul role="listbox" aria-multiselectable aria-label="speaker" className="mt-2 max-h-64 overflow-auto">
          {shown.length === 0 && <li className="px-2 py-1.5 text-sm text-ink-3">No speakers match.</li>}
          {shown.map((o) => {
            const on = selection.has(o.key);
            return (
              <li key={o.key} role="option" aria-selected={on}>
                <button
                  type="button"
                  className={cn('flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-hover', on && 'text-ink')}
                  onClick={() => toggle(o.key)}
                >
                  {o.speaker ? <Avatar speaker={o.speaker} size={18} /> : <span className="h-[18px] w-[18px] rounded-full border border-dashed border-line" />}
                  <span className="min-w-0 flex-1 truncate">{o.label}</span>
                  {on && <Check size={14} className="text-accent" />}
                </button>
              </li>
            );
          })}
        </ul>
        {selection.size > 0 && (
          <button type="button" className="mt-1 w-full rounded-md px-2 py-1 text-left text-xs text-ink-3 hover:bg-hover" onClick={() => onChange(new Set())}>
            Clear filter
          </button>
        )}
      </Popover>
    </>
  );
}
