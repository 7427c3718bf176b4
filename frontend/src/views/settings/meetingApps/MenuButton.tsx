// A button with a small menu under it: headers, entries and dividers. The
// menu closes on Escape, on a press outside and after an entry is chosen.
//   <MenuButton label="Actions for zoom" trigger={<MoreHorizontal />} entries={[{ kind: 'item', label: 'Ignore', onSelect }]} />
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cn, useClickOutside } from '../../../components/shared';

export type MenuEntry =
  | { kind: 'header'; text: string }
  | { kind: 'item'; label: string; onSelect(): void }
  | { kind: 'divider' };

export interface MenuButtonProps {
  /** The button's accessible name. */
  label: string;
  trigger: ReactNode;
  entries: readonly MenuEntry[];
  disabled?: boolean;
  className?: string;
}

export function MenuButton({ label, trigger, entries, disabled, className }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  useClickOutside(root, open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [open]);
  return (
    <div ref={root} className="relative inline-block">
      <button
        type="button"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        className={cn('inline-flex items-center gap-1 rounded-md disabled:opacity-50', className)}
        onClick={() => setOpen((o) => !o)}
      >
        {trigger}
      </button>
      {open && (
        <div
          role="menu"
          aria-label={label}
          className="absolute right-0 top-full z-[1050] mt-1 min-w-48 rounded-md border border-[var(--overlay-line)] bg-overlay p-1 text-sm"
          style={{ boxShadow: 'var(--overlay-shadow)' }}
        >
          {entries.map((entry, i) => {
            if (entry.kind === 'divider') return <div key={i} role="separator" className="my-1 h-px bg-line" />;
            if (entry.kind === 'header')
              return (
                <div key={i} className="px-2 pb-1 pt-1.5 text-[11px] font-semibold uppercase tracking-wider text-ink-3">
                  {entry.text}
                </div>
              );
            return (
              <button
                key={i}
                type="button"
                role="menuitem"
                className="block w-full rounded-sm px-2 py-1.5 text-left text-ink hover:bg-[var(--bg-overlay-hover)]"
                onClick={() => {
                  setOpen(false);
                  entry.onSelect();
                }}
              >
                {entry.label}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
