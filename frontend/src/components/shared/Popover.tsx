// A card anchored to its trigger, with an arrow, flipping or nudging to stay
// 8 px inside the window; closes on Escape and on a press outside card and trigger.
//   <Popover anchor={buttonRef} open={open} onClose={close}>…</Popover>

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { placePopover, type PopoverOptions } from './geometry';

export interface PopoverProps extends PopoverOptions {
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  className?: string;
  arrowWidth?: number;
  arrowHeight?: number;
}

export function Popover({ anchor, open, onClose, children, className, arrowWidth = 14, arrowHeight = 7, ...options }: PopoverProps) {
  const card = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState<ReturnType<typeof placePopover> | null>(null);
  const arrow = options.arrow !== false;

  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const a = anchor.current?.getBoundingClientRect();
    const c = card.current?.getBoundingClientRect();
    if (!a || !c) return;
    setPlace(
      placePopover(
        { top: a.top, left: a.left, width: a.width, height: a.height },
        { width: c.width, height: c.height },
        { width: window.innerWidth, height: window.innerHeight },
        options,
      ),
    );
    // Measured once per opening.
  }, [open]);

  useEffect(() => {
    if (!open) return;
    let downInside = false;
    const inside = (t: EventTarget | null) =>
      t instanceof Node && (card.current?.contains(t) || anchor.current?.contains(t));
    const onDown = (e: MouseEvent) => {
      downInside = !!inside(e.target);
    };
    const onUp = (e: MouseEvent) => {
      // A press that started in the card and ended outside is a drag, not a dismissal.
      if (!downInside && !inside(e.target)) onClose();
      downInside = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // The Escape is the popover's: screens that also act on it (focus mode) skip a handled key.
      e.preventDefault();
      onClose();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('mouseup', onUp, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('mouseup', onUp, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, onClose, anchor]);

  if (!open) return null;
  const above = place?.side === 'above';
  return createPortal(
    <div
      ref={card}
      role="dialog"
      className={`fixed z-[1050] rounded-lg border border-[var(--overlay-line)] bg-overlay text-ink ${className ?? ''}`}
      style={{
        top: place?.top ?? -9999,
        left: place?.left ?? -9999,
        boxShadow: 'var(--overlay-shadow)',
      }}
    >
      {arrow && place && (
        <svg
          aria-hidden
          width={arrowWidth}
          height={arrowHeight}
          className="absolute"
          style={{
            left: place.arrowX - arrowWidth / 2,
            [above ? 'bottom' : 'top']: -arrowHeight,
            transform: above ? 'rotate(180deg)' : undefined,
          }}
        >
          <path d={`M0 ${arrowHeight} L${arrowWidth / 2} 0 L${arrowWidth} ${arrowHeight} Z`} fill="var(--bg-overlay)" />
        </svg>
      )}
      {children}
    </div>,
    document.body,
  );
}
