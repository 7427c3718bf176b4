// A tooltip shown 400 ms after the pointer enters and hidden 100 ms after it
// leaves; any press hides it at once; no content, no tooltip.
//   <Tooltip content="Rename" side="bottom"><button>…</button></Tooltip>

import {
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { cn } from './cn';
import { placeTooltip, type Side } from './geometry';

export const TOOLTIP_SHOW_MS = 400;
export const TOOLTIP_HIDE_MS = 100;

export interface TooltipProps {
  content: ReactNode;
  side?: Side;
  multiline?: boolean;
  className?: string;
  children: ReactElement<{
    onPointerEnter?: (e: unknown) => void;
    onPointerLeave?: (e: unknown) => void;
    ref?: unknown;
  }>;
}

export function Tooltip({ content, side = 'top', multiline = false, className, children }: TooltipProps) {
  const anchorRef = useRef<HTMLElement | null>(null);
  const tipRef = useRef<HTMLDivElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const empty = content === null || content === undefined || content === false || content === '';

  const clear = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = useCallback(() => {
    clear();
    timer.current = setTimeout(() => setOpen(true), TOOLTIP_SHOW_MS);
  }, []);
  const hide = useCallback(() => {
    clear();
    timer.current = setTimeout(() => setOpen(false), TOOLTIP_HIDE_MS);
  }, []);

  useEffect(() => {
    if (!open) return;
    const now = () => {
      clear();
      setOpen(false);
    };
    document.addEventListener('pointerdown', now, true);
    return () => document.removeEventListener('pointerdown', now, true);
  }, [open]);
  useEffect(() => clear, []);

  useLayoutEffect(() => {
    if (!open || !anchorRef.current || !tipRef.current) {
      setPos(null);
      return;
    }
    const a = anchorRef.current.getBoundingClientRect();
    const t = tipRef.current.getBoundingClientRect();
    const p = placeTooltip(
      { top: a.top, left: a.left, width: a.width, height: a.height },
      { width: t.width, height: t.height },
      { width: window.innerWidth, height: window.innerHeight },
      side,
    );
    setPos({ top: p.top, left: p.left });
  }, [open, side, content]);

  if (empty || !isValidElement(children)) return children;

  const child = cloneElement(children, {
    ref: (el: HTMLElement | null) => {
      anchorRef.current = el;
    },
    onPointerEnter: (e: unknown) => {
      children.props.onPointerEnter?.(e);
      show();
    },
    onPointerLeave: (e: unknown) => {
      children.props.onPointerLeave?.(e);
      hide();
    },
  });

  return (
    <>
      {child}
      {open &&
        createPortal(
          <div
            ref={tipRef}
            role="tooltip"
            className={cn(
              'tooltip-enter pointer-events-none fixed z-[1000] rounded-sm bg-ink px-2 py-1 text-xs text-bg shadow-md',
              multiline ? 'max-w-64 whitespace-normal' : 'whitespace-nowrap',
              className,
            )}
            style={pos ? { top: pos.top, left: pos.left } : { top: -9999, left: -9999 }}
          >
            {content}
          </div>,
          document.body,
        )}
    </>
  );
}
