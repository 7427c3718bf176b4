// A small modal question with a safe default: Cancel has the focus.
import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { Button, useFocusTrap } from '../../../../components/shared';

export function ConfirmDialog({ title, body, confirm, onConfirm, onCancel }: { title: string; body: string; confirm: string; onConfirm(): void; onCancel(): void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const cancel = useRef<HTMLButtonElement | null>(null);
  useFocusTrap(ref, true);
  useEffect(() => cancel.current?.focus(), []);
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-start justify-center bg-black/30 pt-[20vh]"
      onMouseDown={(e) => e.target === e.currentTarget && onCancel()}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          onCancel();
        }
      }}
    >
      <div ref={ref} role="alertdialog" aria-label={title} className="w-80 rounded-lg border border-line bg-elevated p-4 shadow-lg">
        <div className="text-sm font-semibold text-ink">{title}</div>
        <p className="mt-1 text-sm text-ink-2">{body}</p>
        <div className="mt-3 flex justify-end gap-2">
          <Button ref={cancel} size="sm" onClick={onCancel}>
            Cancel
          </Button>
          <Button size="sm" kind="danger" onClick={onConfirm}>
            {confirm}
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
