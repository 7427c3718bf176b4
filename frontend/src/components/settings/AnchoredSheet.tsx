// A pop-up panel placed under the button that opened it, or above it when
// there is no room below; it closes on Escape or a press outside it.
//   <AnchoredSheet anchor={buttonRef} width={368} label="Add action" onClose={close}>…</AnchoredSheet>
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { sheetMaxHeight, sheetPlacement } from './sheetPlacement';

export interface AnchoredSheetProps {
  anchor: RefObject<HTMLElement | null>;
  /** In pixels: 368 for actions, 424 for language models. */
  width: number;
  label: string;
  onClose(): void;
  children: ReactNode;
  testId?: string;
}

export function AnchoredSheet({ anchor, width, label, onClose, children, testId }: AnchoredSheetProps) {
  const sheet = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [viewportHeight, setViewportHeight] = useState(() => window.innerHeight);
  const close = useRef(onClose);
  close.current = onClose;

  // Placed once measured, and again when the window or the content changes size.
  useLayoutEffect(() => {
    const measure = () => {
      const a = anchor.current?.getBoundingClientRect();
      const el = sheet.current;
      if (!a || !el) return;
      setViewportHeight(window.innerHeight);
      setPlace(
        sheetPlacement({
          anchor: { left: a.left, top: a.top, bottom: a.bottom },
          width,
          height: el.getBoundingClientRect().height,
          viewport: { width: window.innerWidth, height: window.innerHeight },
        }),
      );
    };
    measure();
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (sheet.current) observer?.observe(sheet.current);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [anchor, width]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close.current();
    };
    const onDown = (e: MouseEvent) => {
      const target = e.target;
      if (!(target instanceof Node)) return;
      if (sheet.current?.contains(target) || anchor.current?.contains(target)) return;
      close.current();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onDown, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onDown, true);
    };
  }, [anchor]);

  return createPortal(
    <div
      ref={sheet}
      role="dialog"
      aria-label={label}
      data-testid={testId}
      className="fixed z-[900] overflow-y-auto rounded-lg border border-[var(--overlay-line)] bg-overlay text-ink"
      style={{
        width,
        maxHeight: sheetMaxHeight(viewportHeight),
        left: place?.left ?? 0,
        top: place?.top ?? 0,
        visibility: place ? 'visible' : 'hidden',
        boxShadow: 'var(--overlay-shadow)',
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
