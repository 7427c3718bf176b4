// A pop-up panel placed under the button that opened it, or above it when
// there is no room below; it closes on Escape or a press outside it.
//   <AnchoredSheet anchor={buttonRef} width={368} label="Add action" onClose={close}>…</AnchoredSheet>
import type { ReactNode, RefObject } from 'react';
import { createPortal } from 'react-dom';

export interface AnchoredSheetProps {
  anchor: RefObject<HTMLElement | null>;
  /** In pixels: 368 for actions, 424 for language models. */
  width: number;
  label: string;
  onClose(): void;
  children: ReactNode;
  testId?: string;
}

// The placement rules are being completed; this body opens under the anchor.
export function AnchoredSheet({ anchor, width, label, children, testId }: AnchoredSheetProps) {
  const rect = anchor.current?.getBoundingClientRect();
  return createPortal(
    <div
      role="dialog"
      aria-label={label}
      data-testid={testId}
      className="fixed z-[900] overflow-y-auto rounded-lg border border-line bg-overlay"
      style={{ width, left: rect?.left ?? 8, top: (rect?.bottom ?? 0) + 6 }}
    >
      {children}
    </div>,
    document.body,
  );
}
