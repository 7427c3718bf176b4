// A titled region of an insights tab, with an aside beside its title.
import type { ReactNode } from 'react';
import { cn } from '../../components/shared/cn';

export function Section({
  title,
  aside,
  children,
  className,
}: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section aria-label={title} className={cn('flex flex-col gap-3 rounded-lg border border-line bg-elevated p-5', className)}>
      <header className="flex flex-wrap items-baseline justify-between gap-2">
        <h2 className="text-sm font-medium text-ink">{title}</h2>
        {aside !== undefined && aside !== null && <span className="text-xs text-ink-3">{aside}</span>}
      </header>
      {children}
    </section>
  );
}
