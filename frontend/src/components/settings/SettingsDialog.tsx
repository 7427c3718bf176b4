// A modal sheet of the settings view: a title, a close button that takes the
// focus when it opens, and scrolling content.
//   <SettingsDialog title="Edit prompt" onClose={close} wide>…</SettingsDialog>
import { useEffect, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { Button, Modal, cn } from '../shared';

export interface SettingsDialogProps {
  title: string;
  onClose(): void;
  children: ReactNode;
  /** 34 rem wide instead of 26. */
  wide?: boolean;
  testId?: string;
}

export function SettingsDialog({ title, onClose, children, wide, testId }: SettingsDialogProps) {
  const close = useRef<HTMLButtonElement | null>(null);
  useEffect(() => close.current?.focus(), []);
  return (
    <Modal label={title} onClose={onClose} testId={testId} className={cn('max-h-[80vh]', wide ? 'w-[34rem]' : 'w-[26rem]')}>
      <div className="flex items-center justify-between gap-3 border-b border-line px-5 py-3">
        <h2 className="text-sm font-semibold text-ink">{title}</h2>
        <Button ref={close} kind="ghost" size="sm" aria-label="Close" className="w-7 px-0" onClick={onClose}>
          <X size={14} aria-hidden />
        </Button>
      </div>
      <div className="min-h-0 overflow-y-auto px-5 py-4">{children}</div>
    </Modal>
  );
}
