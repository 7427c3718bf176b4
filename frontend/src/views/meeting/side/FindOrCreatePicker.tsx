// A text field over a list: typing narrows the candidates, Enter creates the
// typed name when no candidate is called exactly that, else picks the first.
//
//   <FindOrCreatePicker candidates={tags} idOf={(t) => t.id} searchTextOf={(t) => t.name} ... />
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { cn } from '../../../components/shared/cn';

export interface FindOrCreatePickerProps<T> {
  candidates: readonly T[];
  idOf(candidate: T): string;
  searchTextOf(candidate: T): string;
  renderRow(candidate: T): ReactNode;
  onPickExisting(id: string): void;
  onCreateNew(text: string): void;
  onCancel(): void;
  placeholder?: string;
}

/** The rows the query offers and whether a last row offers to create it. */
export function pickerRows<T>(candidates: readonly T[], searchTextOf: (c: T) => string, query: string) {
  const needle = query.trim().toLowerCase();
  const rows = needle === '' ? [...candidates] : candidates.filter((c) => searchTextOf(c).toLowerCase().includes(needle));
  const offerCreate = needle !== '' && !candidates.some((c) => searchTextOf(c).toLowerCase() === needle);
  return { rows, offerCreate };
}

export function FindOrCreatePicker<T>({
  candidates,
  idOf,
  searchTextOf,
  renderRow,
  onPickExisting,
  onCreateNew,
  onCancel,
  placeholder = 'Find or create…',
}: FindOrCreatePickerProps<T>) {
  const [query, setQuery] = useState('');
  const list = useRef<HTMLDivElement | null>(null);
  const { rows, offerCreate } = useMemo(() => pickerRows(candidates, searchTextOf, query), [candidates, searchTextOf, query]);
  const trimmed = query.trim();
  // Pressing a row must not take the focus from the field (its blur cancels).
  const keepFocus = (e: { preventDefault(): void }) => e.preventDefault();

  return (
    <div className="flex flex-col gap-1 rounded-md border border-line bg-elevated p-1">
      <input
        type="text"
        autoFocus
        value={query}
        placeholder={placeholder}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        data-1p-ignore="true"
        data-lpignore="true"
        data-bwignore="true"
        aria-label={placeholder}
        className="h-7 w-full rounded-sm bg-transparent px-2 text-sm text-ink placeholder:text-ink-4 focus:outline-none"
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            if (offerCreate) onCreateNew(trimmed);
            else if (rows[0] !== undefined) onPickExisting(idOf(rows[0]));
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
        onBlur={(e) => {
          if (e.relatedTarget instanceof Node && list.current?.contains(e.relatedTarget)) return;
          onCancel();
        }}
      />
      {(rows.length > 0 || offerCreate) && (
        <div ref={list} role="listbox" className="custom-scrollbar flex max-h-48 flex-col overflow-y-auto">
          {rows.map((c) => (
            <button
              key={idOf(c)}
              type="button"
              role="option"
              aria-selected={false}
              className="flex items-center rounded-sm px-2 py-1 text-left hover:bg-hover"
              onMouseDown={keepFocus}
              onClick={() => onPickExisting(idOf(c))}
            >
              {renderRow(c)}
            </button>
          ))}
          {offerCreate && (
            <button
              type="button"
              role="option"
              aria-selected={false}
              className={cn('rounded-sm px-2 py-1 text-left text-sm text-ink-2 hover:bg-hover')}
              onMouseDown={keepFocus}
              onClick={() => onCreateNew(trimmed)}
            >
              {`Create “${trimmed}”`}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
