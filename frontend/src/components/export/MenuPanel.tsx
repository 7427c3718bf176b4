// The look the export and send-to menus share: a trigger with its popover
// menu, sections with a small heading, and rows.
import { useRef, type ReactNode } from 'react';
import { IconButton } from '../shared/Buttons';
import { Popover } from '../shared/Popover';

export function MenuTrigger({
  icon,
  label,
  open,
  setOpen,
  disabled,
  children,
}: {
  icon: ReactNode;
  label: string;
  open: boolean;
  setOpen(open: boolean): void;
  disabled?: boolean;
  children: ReactNode;
}) {
  const anchor = useRef<HTMLSpanElement | null>(null);
  return (
    <>
      <span ref={anchor} className="inline-flex">
        <IconButton
          icon={icon}
          label={label}
          tooltip={open ? null : label}
          disabled={disabled}
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        />
      </span>
      <Popover anchor={anchor} open={open && !disabled} onClose={() => setOpen(false)} className="min-w-56 p-1">
        {/* The menu is drawn elsewhere in the page, but its clicks still reach the React parents:
            a row that opens its meeting on click must not see them. */}
        <div role="menu" aria-label={label} className="flex flex-col text-sm" onClick={(e) => e.stopPropagation()}>
          {children}
        </div>
      </Popover>
    </>
  );
}

export function MenuSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={title} className="mb-1 border-b border-line pb-1">
      <div className="px-2 pb-0.5 pt-1 text-2xs font-medium uppercase tracking-wide text-ink-3">{title}</div>
      {children}
    </div>
  );
}

export function MenuRow({
  icon,
  label,
  detail,
  disabled,
  checked,
  onSelect,
}: {
  icon?: ReactNode;
  label: ReactNode;
  /** Text at the row's right end. */
  detail?: ReactNode;
  disabled?: boolean;
  /** For choice rows: whether this one is chosen. */
  checked?: boolean;
  onSelect(): void;
}) {
  return (
    <button
      type="button"
      role={checked === undefined ? 'menuitem' : 'menuitemradio'}
      aria-checked={checked}
      disabled={disabled}
      data-press="subtle"
      className="flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left hover:bg-[var(--bg-overlay-hover)] disabled:opacity-50 disabled:hover:bg-transparent"
      onClick={onSelect}
    >
      {icon !== undefined && <span className="inline-flex w-4 shrink-0 justify-center text-ink-3">{icon}</span>}
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {detail !== undefined && <span className="shrink-0 text-xs text-ink-3">{detail}</span>}
    </button>
  );
}
