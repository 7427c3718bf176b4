// Page frame, progress ring and spinner.
//   <PageFrame><PageHeader title="People" actions={…} />…</PageFrame>

import type { ReactNode } from 'react';
import { cn } from './cn';

export function PageFrame({
  children,
  scroll = true,
  endRoom = true,
  className,
}: {
  children: ReactNode;
  scroll?: boolean;
  endRoom?: boolean;
  className?: string;
}) {
  return (
    <div className={cn('h-full', scroll ? 'custom-scrollbar overflow-y-auto' : 'overflow-hidden')}>
      <div className={cn('mx-auto w-full max-w-[77.5rem] px-gutter', scroll && endRoom && 'pb-24', !scroll && 'h-full', className)}>
        {children}
      </div>
    </div>
  );
}

export function PageHeader({ title, actions }: { title: ReactNode; actions?: ReactNode }) {
  return (
    <header className="flex items-center justify-between gap-4 py-gutter-y">
      <h1 className="font-serif text-display-sm font-medium text-ink">{title}</h1>
      {actions && <div className="flex items-center gap-2">{actions}</div>}
    </header>
  );
}

export function ProgressRing({ progress, children, className }: { progress: number; children?: ReactNode; className?: string }) {
  const r = 12;
  const length = 2 * Math.PI * r;
  const share = Math.max(0, Math.min(1, Number.isFinite(progress) ? progress : 0));
  return (
    <span className={cn('relative inline-flex h-8 w-8 items-center justify-center', className)}>
      <svg width={32} height={32} viewBox="0 0 32 32" className="absolute inset-0 -rotate-90" aria-hidden>
        <circle cx={16} cy={16} r={r} fill="none" stroke="var(--line)" strokeWidth={2} />
        <circle
          cx={16}
          cy={16}
          r={r}
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          strokeDasharray={length}
          strokeDashoffset={length * (1 - share)}
          strokeLinecap="round"
        />
      </svg>
      {children}
    </span>
  );
}

export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" className={cn('spinner', className)} role="status" aria-label="Loading">
      {Array.from({ length: 8 }, (_, i) => (
        <line
          key={i}
          x1={12}
          y1={3}
          x2={12}
          y2={7}
          stroke="currentColor"
          strokeWidth={2}
          strokeLinecap="round"
          opacity={0.25 + (0.75 * i) / 7}
          transform={`rotate(${i * 45} 12 12)`}
        />
      ))}
    </svg>
  );
}
