// A searchable list of items with check boxes: the search field takes the
// focus on open, Arrow keys move a highlight that wraps, Enter or a click
// toggles. Used by the library filters and the meeting tag popover.
//
//   <Checklist items={tags} idOf={(t) => t.id} searchTextOf={(t) => t.name}
//     renderItem={(t) => <TagChip tag={t} size="sm" />} selectedIds={ids} onToggle={toggle}
//     placeholder="Search tags" noMatchText="No tags match." emptyText="Add tags from a recording" label="Tags" />
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Check } from 'lucide-react';
import { SearchField } from '../shared/Controls';
import { cn } from '../shared/cn';
import { checklistRows, wrapIndex } from './checklistRows';

export interface ChecklistProps<T> {
  items: readonly T[];
  idOf(item: T): string;
  /** The text a search looks in (a name or label). */
  searchTextOf(item: T): string;
  renderItem(item: T): ReactNode;
  selectedIds: ReadonlySet<string>;
  onToggle(id: string): void;
  placeholder: string;
  /** Shown when the search matches nothing. */
  noMatchText: string;
  /** Shown when there are no items at all. */
  emptyText: string;
  /** The list's accessible name. */
  label: string;
  className?: string;
}

export function Checklist<T>({
  items,
  idOf,
  searchTextOf,
  renderItem,
  selectedIds,
  onToggle,
  placeholder,
  noMatchText,
  emptyText,
  label,
  className,
}: ChecklistProps<T>) {
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const list = useRef<HTMLUListElement | null>(null);
  const { rows, matched } = checklistRows(items, query, (item) => selectedIds.has(idOf(item)), searchTextOf);
  const current = Math.min(highlight, Math.max(rows.length - 1, 0));

  useEffect(() => {
    const row = list.current?.children[current];
    if (row instanceof HTMLElement) row.scrollIntoView?.({ block: 'nearest' });
  }, [current]);

  // Handled keys stop here: the list may sit inside a row that opens on Enter.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      setHighlight(wrapIndex(current, e.key === 'ArrowDown' ? 1 : -1, rows.length));
    } else if (e.key === 'Enter') {
      const row = rows[current];
      if (row === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      onToggle(idOf(row));
    }
  };

  return (
    <div className={cn('flex min-h-0 flex-col', className)} onKeyDown={onKeyDown}>
      <SearchField
        value={query}
        placeholder={placeholder}
        autoFocus
        onChange={(text) => {
          setQuery(text);
          setHighlight(0);
        }}
      />
      <ul ref={list} role="listbox" aria-multiselectable aria-label={label} className="mt-1.5 min-h-0 flex-1 overflow-auto">
        {rows.map((item, i) => {
          const id = idOf(item);
          const on = selectedIds.has(id);
          return (
            <li
              key={id}
              role="option"
              aria-selected={on}
              data-highlighted={i === current || undefined}
              className={cn(
                'flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm',
                i === current && 'bg-[var(--bg-overlay-hover)]',
              )}
              onMouseEnter={() => setHighlight(i)}
              // The search field keeps the focus, so the keys go on working after a click.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onToggle(id)}
            >
              <span
                aria-hidden
                className={cn(
                  'inline-flex size-4 shrink-0 items-center justify-center rounded-sm border',
                  on ? 'border-accent bg-accent text-white' : 'border-line-strong',
                )}
              >
                {on && <Check size={12} strokeWidth={3} />}
              </span>
              <span className="flex min-w-0 flex-1 items-center gap-2">{renderItem(item)}</span>
            </li>
          );
        })}
      </ul>
      {items.length === 0 ? (
        <p className="px-2 py-1.5 text-sm text-ink-3">{emptyText}</p>
      ) : (
        matched === 0 && <p className="px-2 py-1.5 text-sm text-ink-3">{noMatchText}</p>
      )}
    </div>
  );
}
