// The layout blocks of every settings tab: titled sections holding one card
// of rows, rows with a label, a hint and a control, and stacked rows whose
// content sits under the label.
//   <SettingsSection title="Starting"><SettingsRow label="Detection delay" hint="…" control={…} /></SettingsSection>
import { useId, type ReactNode } from 'react';
import { cn } from '../shared';

export interface SettingsSectionProps {
  title?: string;
  /** A control at the right of the title. */
  action?: ReactNode;
  hint?: ReactNode;
  /** A hint under the card. */
  trailingHint?: ReactNode;
  children: ReactNode;
  className?: string;
  testId?: string;
}

export function SettingsSection({ title, action, hint, trailingHint, children, className, testId }: SettingsSectionProps) {
  const titleId = useId();
  return (
    <section
      aria-labelledby={title ? titleId : undefined}
      data-testid={testId}
      className={cn('mb-8 last:mb-0', className)}
    >
      {(title || action) && (
        <div className="mb-2 flex min-h-6 items-center justify-between gap-3 px-1">
          {title && (
            <h2 id={titleId} className="text-[11px] font-semibold uppercase tracking-wider text-ink-3">
              {title}
            </h2>
          )}
          {action}
        </div>
      )}
      {hint && <p className="mb-2 px-1 text-xs text-ink-3">{hint}</p>}
      <div className="settings-card rounded-lg border border-line bg-elevated">{children}</div>
      {trailingHint && <p className="mt-2 px-1 text-xs text-ink-3">{trailingHint}</p>}
    </section>
  );
}

export interface SettingsRowProps {
  label: ReactNode;
  hint?: ReactNode;
  control?: ReactNode;
  /** The label in the recording red. */
  danger?: boolean;
  /** Indented under the row before it. */
  nested?: boolean;
  /** The label greyed (its control is disabled by the caller). */
  muted?: boolean;
  testId?: string;
  className?: string;
}

const ROW = 'border-t border-line first:border-t-0';

export function SettingsRow({ label, hint, control, danger, nested, muted, testId, className }: SettingsRowProps) {
  const labelId = useId();
  return (
    <div
      role="group"
      aria-labelledby={labelId}
      data-testid={testId}
      className={cn(ROW, 'flex items-center justify-between gap-4 px-4 py-3', nested && 'pl-9', className)}
    >
      <div className="min-w-0">
        <div id={labelId} className={cn('text-sm', danger ? 'text-rec-ink' : muted ? 'text-ink-3' : 'text-ink')}>
          {label}
        </div>
        {hint && <div className="mt-0.5 text-xs text-ink-3">{hint}</div>}
      </div>
      {control !== undefined && <div className="flex shrink-0 items-center gap-2">{control}</div>}
    </div>
  );
}

export interface SettingsStackedRowProps {
  label?: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
  nested?: boolean;
  testId?: string;
  className?: string;
}

export function SettingsStackedRow({ label, hint, children, nested, testId, className }: SettingsStackedRowProps) {
  const labelId = useId();
  return (
    <div
      role="group"
      aria-labelledby={label ? labelId : undefined}
      data-testid={testId}
      className={cn(ROW, 'px-4 py-3', nested && 'pl-9', className)}
    >
      {label && (
        <div id={labelId} className="text-sm text-ink">
          {label}
        </div>
      )}
      {hint && <div className="mt-0.5 text-xs text-ink-3">{hint}</div>}
      <div className={cn(Boolean(label || hint) && 'mt-2.5')}>{children}</div>
    </div>
  );
}
