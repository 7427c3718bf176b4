// Buttons, badges and key caps in the shared kinds and sizes.
//   <Button kind="primary" onClick={save}>Save</Button>
//   <IconButton icon={<X size={14} />} label="Close" onClick={close} />

import { type ButtonHTMLAttributes, type ComponentPropsWithRef, type ReactNode } from 'react';
import { Trash2 } from 'lucide-react';
import { cn } from './cn';
import { useTwoClickConfirm } from './useTwoClickConfirm';
import { Tooltip } from './Tooltip';

export type ButtonKind = 'default' | 'primary' | 'subtle' | 'ghost' | 'soft' | 'danger' | 'dangerOutline' | 'rec';
export type ButtonSize = 'sm' | 'default' | 'lg';

const kindClass: Record<ButtonKind, string> = {
  default: 'border border-line bg-elevated text-ink hover:bg-hover shadow-sm',
  primary: 'bg-ink text-bg hover:opacity-90',
  subtle: 'bg-sunken text-ink hover:bg-hover',
  ghost: 'bg-transparent text-ink-2 hover:bg-hover hover:text-ink',
  soft: 'bg-accent-soft text-accent-ink hover:opacity-90',
  danger: 'bg-rec text-white hover:opacity-90',
  dangerOutline: 'border border-rec/40 bg-transparent text-rec-ink hover:bg-rec-soft',
  rec: 'bg-rec text-white hover:opacity-90',
};
const sizeClass: Record<ButtonSize, string> = {
  sm: 'h-7 px-2.5 text-xs gap-1.5',
  default: 'h-8 px-3 text-sm gap-2',
  lg: 'h-10 px-4 text-base gap-2',
};

export interface ButtonProps extends ComponentPropsWithRef<'button'> {
  kind?: ButtonKind;
  size?: ButtonSize;
}

export function Button({ kind = 'default', size = 'default', className, type = 'button', ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={cn(
        'inline-flex items-center justify-center rounded-md font-medium disabled:opacity-50',
        kindClass[kind],
        sizeClass[size],
        className,
      )}
      {...rest}
    />
  );
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> {
  icon: ReactNode;
  label: string;
  /** A tooltip other than the label, or null for none. */
  tooltip?: ReactNode | null;
  size?: 'xs' | 'sm' | 'md';
  active?: boolean;
}

const iconSize = { xs: 'h-6 w-6', sm: 'h-7 w-7', md: 'h-8 w-8' };

export function IconButton({ icon, label, tooltip, size = 'sm', active = false, className, type = 'button', ...rest }: IconButtonProps) {
  const button = (
    <button
      type={type}
      aria-label={label}
      aria-pressed={active || undefined}
      className={cn(
        'inline-flex items-center justify-center rounded-md disabled:opacity-50',
        iconSize[size],
        active ? 'bg-accent-soft text-accent-ink' : 'text-ink-3 hover:bg-hover hover:text-ink',
        className,
      )}
      {...rest}
    >
      {icon}
    </button>
  );
  if (tooltip === null) return button;
  return <Tooltip content={tooltip ?? label}>{button}</Tooltip>;
}

export type BadgeKind = 'default' | 'rec' | 'accent' | 'good' | 'warn';
const badgeClass: Record<BadgeKind, string> = {
  default: 'bg-sunken text-ink-2',
  rec: 'bg-rec-soft text-rec-ink',
  accent: 'bg-accent-soft text-accent-ink',
  good: 'bg-good/15 text-good',
  warn: 'bg-warn/15 text-warn-ink',
};

export function Badge({ kind = 'default', className, children }: { kind?: BadgeKind; className?: string; children: ReactNode }) {
  return (
    <span className={cn('inline-flex items-center rounded-sm px-1.5 py-0.5 text-2xs font-medium', badgeClass[kind], className)}>
      {children}
    </span>
  );
}

export function KeyCap({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd className={cn('inline-flex min-w-5 items-center justify-center rounded-sm border border-line bg-sunken px-1 font-mono text-2xs text-ink-2', className)}>
      {children}
    </kbd>
  );
}

export interface TwoStepDeleteProps {
  label: string;
  onConfirm: () => void;
  disabled?: boolean;
  className?: string;
}

/**
 * A delete that asks for a second click instead of a dialog, within the
 * shared confirmation window. It disarms when it loses focus; cards call
 * `disarm` on pointer leave through the `data-armed` state.
 */
export function TwoStepDeleteButton({ label, onConfirm, disabled, className }: TwoStepDeleteProps) {
  const del = useTwoClickConfirm(onConfirm);
  const { cancel } = del;
  return (
    <Button
      kind={del.confirming ? 'rec' : 'dangerOutline'}
      size="sm"
      disabled={disabled}
      data-armed={del.confirming}
      className={className}
      onBlur={cancel}
      ref={(el: HTMLButtonElement | null) => {
        // The pointer leaving the surrounding card disarms as well.
        const card = el?.closest('[data-card]') ?? el?.parentElement;
        if (!el || !card) return;
        card.addEventListener('pointerleave', cancel);
        return () => card.removeEventListener('pointerleave', cancel);
      }}
      onClick={del.trigger}
    >
      <Trash2 size={13} aria-hidden />
      {del.confirming ? 'Click again to delete' : label}
    </Button>
  );
}
