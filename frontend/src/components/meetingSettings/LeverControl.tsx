// A lever: a full-width button with the current value (and its detail in
// parentheses) that opens a list of options below it; choosing one closes it.
// The list is fixed-positioned inside the surrounding popover so a press in
// it counts as inside that popover, and Escape closes only the list.
import { useLayoutEffect, useRef, useState } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { cn } from '../shared/cn';
import { useClickOutside, useListNavigation } from '../shared/hooks';
import { placePopover } from '../shared/geometry';
import { Tooltip } from '../shared/Tooltip';
import type { Lever, LeverOption } from './leverOptions';

export function LeverControl<C>({ lever, label, onChoose }: { lever: Lever<C>; label: string; onChoose(choice: C): void }) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  useClickOutside(root, open, () => setOpen(false));
  const enabled = lever.options.filter((o) => !o.disabled);
  const choose = (key: string) => {
    const option = enabled.find((o) => o.key === key);
    if (!option) return;
    setOpen(false);
    onChoose(option.choice);
  };
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const nav = useListNavigation(
    enabled.map((o) => o.key),
    { onChoose: choose, onClose: close, listRef: list },
  );

  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const b = button.current?.getBoundingClientRect();
    const l = list.current?.getBoundingClientRect();
    if (!b || !l) return;
    const p = placePopover(
      { top: b.top, left: b.left, width: b.width, height: b.height },
      { width: l.width, height: l.height },
      { width: window.innerWidth, height: window.innerHeight },
      { align: 'start', arrow: false },
    );
    setPlace({ top: p.top, left: p.left });
    const current = lever.options.find((o) => o.selected && !o.disabled);
    if (current) nav.select(current.key);
    list.current?.focus();
  }, [open]);

  const { value } = lever;
  const trigger = (
    <button
      ref={button}
      type="button"
      aria-label={label}
      aria-haspopup="listbox"
      aria-expanded={open}
      className="flex h-8 w-full min-w-0 items-center justify-between gap-2 rounded-md border border-line bg-elevated px-2.5 text-left text-sm text-ink hover:bg-hover"
      onClick={() => setOpen((o) => !o)}
    >
      <span className="min-w-0 truncate">
        {value.label}
        {value.detail && <span className="text-ink-3"> ({value.detail})</span>}
      </span>
      <ChevronDown size={14} aria-hidden className="shrink-0 text-ink-3" />
    </button>
  );

  return (
    <div ref={root} className="min-w-0 flex-1">
      {open ? trigger : <Tooltip content={label}>{trigger}</Tooltip>}
      {open && (
        <ul
          ref={list}
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          className="custom-scrollbar fixed z-[1060] max-h-[50vh] w-[20rem] overflow-y-auto rounded-md border border-[var(--overlay-line)] bg-overlay p-1 text-sm outline-none"
          style={{ top: place?.top ?? -9999, left: place?.left ?? -9999, boxShadow: 'var(--overlay-shadow)' }}
          onKeyDown={(e) => {
            // Escape closes the list alone, not the popover around it.
            if (e.key === 'Escape') e.stopPropagation();
            nav.onKeyDown(e);
          }}
        >
          {lever.options.map((o) => (
            <LeverOptionRow
              key={o.key}
              option={o}
              highlighted={!o.disabled && nav.selectedKey === o.key}
              onHover={() => !o.disabled && nav.select(o.key)}
              onChoose={() => choose(o.key)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

function LeverOptionRow<C>({
  option: o,
  highlighted,
  onHover,
  onChoose,
}: {
  option: LeverOption<C>;
  highlighted: boolean;
  onHover(): void;
  onChoose(): void;
}) {
  const row = (
    <li
      role="option"
      aria-selected={o.selected}
      aria-disabled={o.disabled || undefined}
      data-selected={highlighted}
      className={cn(
        'flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5',
        o.disabled && 'opacity-50',
        highlighted && 'bg-[var(--bg-overlay-hover)]',
      )}
      onMouseEnter={onHover}
      onClick={onChoose}
    >
      <Check size={14} aria-hidden className={cn('shrink-0 text-accent', !o.selected && 'invisible')} />
      <span className="min-w-0 truncate">
        {o.primary}
        {o.secondary && <span className="text-ink-3"> ({o.secondary})</span>}
      </span>
    </li>
  );
  return o.title ? <Tooltip content={o.title}>{row}</Tooltip> : row;
}
