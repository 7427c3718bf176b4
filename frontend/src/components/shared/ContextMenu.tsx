// A context menu opened at a point, kept 8 px inside the window; closes on
// Escape, wheel, a press outside or after an item ran. Items with a
// confirmation label ask for a second click within the confirmation window.
//   <ContextMenu at={{ x, y }} items={[{ label: 'Delete', confirmLabel: 'Click again', onSelect }]} onClose={close} />

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from './cn';
import { placeMenu } from './geometry';
import { useClickOutside } from './hooks';
import { CONFIRM_WINDOW_MS } from './useTwoClickConfirm';

export interface MenuItem {
  label: string;
  icon?: ReactNode;
  disabled?: boolean;
  confirmLabel?: string;
  onSelect: () => void;
}

export interface ContextMenuProps {
  at: { x: number; y: number };
  items: readonly MenuItem[];
  onClose: () => void;
}

export function ContextMenu({ at, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [pos, setPos] = useState({ left: at.x, top: at.y });
  const [confirming, setConfirming] = useState<number | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(placeMenu(at, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [at]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // The Escape is the menu's: screens that also act on it (focus mode) skip a handled key.
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('wheel', onClose, { passive: true });
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('wheel', onClose);
    };
  }, [onClose]);
  useClickOutside(ref, true, onClose);
  useEffect(() => {
    if (confirming === null) return;
    const timer = setTimeout(() => setConfirming(null), CONFIRM_WINDOW_MS);
    return () => clearTimeout(timer);
  }, [confirming]);

  return createPortal(
    <div
      ref={ref}
      role="menu"
      className="fixed z-[1100] min-w-[11.25rem] rounded-md border border-[var(--overlay-line)] bg-overlay p-1 text-sm text-ink"
      style={{ ...pos, boxShadow: 'var(--overlay-shadow)' }}
    >
      {items.map((item, i) => {
        const asking = confirming === i;
        return (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            disabled={item.disabled}
            data-press="subtle"
            className={cn(
              'flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left hover:bg-[var(--bg-overlay-hover)] disabled:opacity-50',
              asking && 'text-rec-ink',
            )}
            onClick={() => {
              if (item.confirmLabel && !asking) {
                setConfirming(i);
                return;
              }
              item.onSelect();
              onClose();
            }}
          >
            {item.icon}
            {asking ? item.confirmLabel : item.label}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
