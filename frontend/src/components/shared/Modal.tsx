// A modal dialog over a dimmed backdrop: a click on the backdrop and Escape
// close it, and Tab stays inside it.
//
//   <Modal label="Move to meetings" onClose={close} className="w-[26rem] p-5">…</Modal>
import { useRef, type FormEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from './cn';
import { useFocusTrap } from './hooks';

export interface ModalProps {
  /** The dialog's accessible name. */
  label: string;
  onClose(): void;
  children: ReactNode;
  role?: 'dialog' | 'alertdialog';
  /** Centred in the window, or near its top. */
  placement?: 'center' | 'top';
  /** The dialog's own classes: width, padding, layout. */
  className?: string;
  testId?: string;
  backdropTestId?: string;
  /** Makes the dialog a form with this submit handler. */
  onSubmit?(e: FormEvent): void;
}

export function Modal({ label, onClose, children, role = 'dialog', placement = 'center', className, testId, backdropTestId, onSubmit }: ModalProps) {
  const dialog = useRef<HTMLElement | null>(null);
  useFocusTrap(dialog, true);
  const shared = {
    role,
    'aria-modal': true,
    'aria-label': label,
    'data-testid': testId,
    className: cn('relative flex flex-col rounded-lg border border-[var(--overlay-line)] bg-overlay text-ink', className),
    style: { boxShadow: 'var(--overlay-shadow)' },
    onKeyDown: (e: React.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    },
  };
  return createPortal(
    <div className={cn('fixed inset-0 z-[1000] flex justify-center', placement === 'center' ? 'items-center' : 'items-start pt-[15vh]')}>
      <div data-testid={backdropTestId} className="absolute inset-0 bg-black/40" onClick={onClose} />
      {onSubmit ? (
        <form ref={(el) => void (dialog.current = el)} noValidate onSubmit={onSubmit} {...shared}>
          {children}
        </form>
      ) : (
        <div ref={(el) => void (dialog.current = el)} {...shared}>
          {children}
        </div>
      )}
    </div>,
    document.body,
  );
}
