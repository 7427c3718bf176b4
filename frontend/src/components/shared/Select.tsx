// A select: a button with the chosen label and a list of at most 12rem that
// opens below, or above when below lacks room; full keyboard handling.
//   <Select value={v} options={[{ value: 'a', label: 'A' }]} onChange={setV} />

import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { ChevronDown } from 'lucide-react';
import { cn } from './cn';
import { placeSelectList } from './geometry';

export interface SelectOption<V extends string> {
  value: V;
  label: ReactNode;
  disabled?: boolean;
}

export interface SelectProps<V extends string> {
  value: V;
  options: readonly SelectOption<V>[];
  onChange: (value: V) => void;
  compact?: boolean;
  disabled?: boolean;
  className?: string;
  'aria-label'?: string;
}

export function Select<V extends string>({ value, options, onChange, compact, disabled, className, ...aria }: SelectProps<V>) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [place, setPlace] = useState({ up: false, alignRight: false });
  const root = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const listId = useId();
  const chosen = options.find((o) => o.value === value);

  const openList = () => {
    const i = options.findIndex((o) => o.value === value);
    setHighlight(i >= 0 ? i : 0);
    setOpen(true);
  };
  const choose = (i: number) => {
    const o = options[i];
    if (!o || o.disabled) return;
    onChange(o.value);
    setOpen(false);
  };

  useLayoutEffect(() => {
    if (!open || !button.current || !list.current) return;
    const b = button.current.getBoundingClientRect();
    const l = list.current.getBoundingClientRect();
    setPlace(
      placeSelectList(
        { top: b.top, left: b.left, width: b.width, height: b.height },
        { width: l.width, height: l.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [open]);

  useEffect(() => {
    list.current?.children[highlight]?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, open]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    switch (e.key) {
      case 'Enter':
      case ' ':
        e.preventDefault();
        if (open) choose(highlight);
        else openList();
        break;
      case 'ArrowDown':
        e.preventDefault();
        if (!open) openList();
        else setHighlight((h) => Math.min(options.length - 1, h + 1));
        break;
      case 'ArrowUp':
        e.preventDefault();
        if (open) setHighlight((h) => Math.max(0, h - 1));
        break;
      case 'Home':
        if (open) {
          e.preventDefault();
          setHighlight(0);
        }
        break;
      case 'End':
        if (open) {
          e.preventDefault();
          setHighlight(options.length - 1);
        }
        break;
      case 'Escape':
        if (open) {
          e.preventDefault();
          setOpen(false);
        }
        break;
    }
  };

  return (
    <div
      ref={root}
      className={cn('relative inline-block', className)}
      onBlur={(e) => {
        if (!root.current?.contains(e.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        disabled={disabled}
        className={cn(
          'inline-flex w-full items-center justify-between gap-2 rounded-md border border-line bg-elevated text-ink disabled:opacity-50',
          compact ? 'h-7 px-2 text-xs' : 'h-8 px-2.5 text-sm',
        )}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
        {...aria}
      >
        <span className="truncate">{chosen ? chosen.label : value}</span>
        <ChevronDown size={14} aria-hidden className="text-ink-3" />
      </button>
      {open && (
        <ul
          ref={list}
          id={listId}
          role="listbox"
          className={cn(
            'custom-scrollbar absolute z-[1050] max-h-[12rem] min-w-full overflow-y-auto rounded-md border border-[var(--overlay-line)] bg-overlay p-1 text-sm',
            place.up ? 'bottom-full mb-1' : 'top-full mt-1',
            place.alignRight ? 'right-0' : 'left-0',
          )}
          style={{ boxShadow: 'var(--overlay-shadow)' }}
        >
          {options.map((o, i) => (
            <li
              key={o.value}
              role="option"
              aria-selected={o.value === value}
              aria-disabled={o.disabled || undefined}
              data-highlighted={i === highlight}
              className={cn(
                'cursor-default rounded-sm px-2 py-1.5',
                i === highlight && 'bg-[var(--bg-overlay-hover)]',
                o.disabled && 'opacity-50',
              )}
              onMouseEnter={() => setHighlight(i)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={(e) => {
                // Cancelled, so that a label around the select does not pass
                // the click on to the trigger and open the list again.
                e.preventDefault();
                choose(i);
              }}
            >
              {o.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
