// A small modal question with a safe default: Cancel has the focus.
import { useEffect, useRef } from 'react';
import { Button, Modal } from '../../../../components/shared';

export function ConfirmDialog({ title, body, confirm, onConfirm, onCancel }: { title: string; body: string; confirm: string; onConfirm(): void; onCancel(): void }) {
  const cancel = useRef<HTMLButtonElement | null>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <Modal label={title} role="alertdialog" placement="top" onClose={onCancel} className="w-80 p-4">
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
    </Modal>
  );
}
