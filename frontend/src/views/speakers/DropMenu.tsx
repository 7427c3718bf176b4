// A button with a menu under it; Escape or a press outside closes the menu
// (and, with `closeOnScroll`, any scroll of the page).
//   <DropMenu trigger={(open) => <button onClick={open}>…</button>} open={o} onClose={close}>…</DropMenu>
import { useEffect, useRef, type ReactNode } from 'react';
import { cn, useClickOutside } from '../../components/shared';

export interface DropMenuProps {
  trigger: ReactNode;
  open: boolean;
  onClose(): void;
  children: ReactNode;
  align?: 'left' | 'right';
  closeOnScroll?: boolean;
  label: string;
}

export function DropMenu({ trigger, open, onClose, children, align = 'right', closeOnScroll = false, label }: DropMenuProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  useClickOutside(ref, open, onClose);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
    };
    const onScroll = () => onClose();
    document.addEventListener('keydown', onKey);
    if (closeOnScroll) document.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [open, onClose, closeOnScroll]);
  return (
    <div ref={ref} className="relative">
      {trigger}
      {open && (
        <div
          role="menu"
          aria-label={label}
          className={cn(
            'absolute top-full z-40 mt-1 flex min-w-[13rem] flex-col rounded-md border border-line bg-elevated p-1 shadow-md',
            align === 'right' ? 'right-0' : 'left-0',
          )}
        >
          {children}
        </div>
      )}
    </div>
  );
}

export function MenuRow({ children, onSelect, className, checked }: { children: ReactNode; onSelect(): void; className?: string; checked?: boolean }) {
  return (
    <button
      type="button"
      role={checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={checked}
      className={cn('flex items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm text-ink hover:bg-hover', className)}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}
