// The state a region shows when its content could not be read: a short
// sentence in place of the content, with an optional way to try again. A
// command this build does not carry yet shows its refusal as it stands.
//
//   if (query.isError) return <ErrorState error={query.error} title="Couldn't load the summary" />;
import type { ReactNode } from 'react';
import { AlertCircle } from 'lucide-react';
import { errorText, isPendingCommand } from '../../bridge/pending';
import { cn } from './cn';

export interface ErrorStateProps {
  /** The failure; its text becomes the body. */
  error?: unknown;
  /** A sentence to show instead of the failure's text. */
  message?: string;
  /** A heading over the body; a pending command shows none. */
  title?: string;
  /** A control under the body (a retry button). */
  action?: ReactNode;
  className?: string;
}

export function ErrorState({ error, message, title, action, className }: ErrorStateProps) {
  const pending = error !== undefined && isPendingCommand(error);
  const body = message ?? (error === undefined ? '' : errorText(error));
  return (
    <div
      role="status"
      data-testid="error-state"
      data-pending={pending ? 'true' : undefined}
      className={cn('flex flex-col items-center justify-center gap-2 px-6 py-10 text-center', className)}
    >
      <AlertCircle aria-hidden className="size-5 text-ink-3" />
      {title && !pending && <p className="text-sm font-medium text-ink">{title}</p>}
      {body && <p className="max-w-md text-sm text-ink-2 selectable-text">{body}</p>}
      {action}
    </div>
  );
}
