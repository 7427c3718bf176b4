// A modal question with a safe default: "Cancel" has the focus when it
// opens; Escape and a click on the backdrop cancel.
//   <ConfirmDialog title="Remove device?" body="…" confirm="Remove" onConfirm={…} onCancel={…} />
import { useEffect, useRef, type ReactNode } from 'react';
import { Button, Modal, type ButtonKind } from '../shared';

export interface ConfirmDialogProps {
  title: string;
  body: ReactNode;
  /** The confirm button's label. */
  confirm: string;
  onConfirm(): void;
  onCancel(): void;
  confirmKind?: ButtonKind;
  /** While the confirmed work runs: the confirm button shows this and both are disabled. */
  busyLabel?: string | null;
  /** A hint under the body, such as why the last try failed. */
  note?: ReactNode;
}

export function ConfirmDialog({ title, body, confirm, onConfirm, onCancel, confirmKind = 'danger', busyLabel, note }: ConfirmDialogProps) {
  const cancel = useRef<HTMLButtonElement | null>(null);
  useEffect(() => cancel.current?.focus(), []);
  const busy = busyLabel != null;
  return (
    <Modal label={title} role="alertdialog" onClose={onCancel} className="w-[24rem] p-5">
      <div className="text-sm font-semibold text-ink">{title}</div>
      <div className="mt-1.5 text-sm text-ink-2">{body}</div>
      {note && <div className="mt-2 text-xs text-rec-ink">{note}</div>}
      <div className="mt-4 flex justify-end gap-2">
        <Button ref={cancel} size="sm" disabled={busy} onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" kind={confirmKind} disabled={busy} onClick={onConfirm}>
          {busy ? busyLabel : confirm}
        </Button>
      </div>
    </Modal>
  );
}
