// Transcript lines as the previews draw them: a speaker, a line of text or,
// for a source that cannot be heard, grey bars.
import type { ReactNode } from 'react';
import { cn } from '../../../components/shared/cn';

export function PreviewLine({
  speaker,
  tag,
  children,
  highlighted = false,
}: {
  speaker: ReactNode;
  tag?: string;
  children: ReactNode;
  highlighted?: boolean;
}) {
  return (
    <div className={cn('rounded-lg px-3 py-2', highlighted ? 'bg-accent-soft' : 'bg-elevated')}>
      <div className="mb-0.5 flex items-center gap-2 text-xs font-medium text-ink-2">
        {speaker}
        {tag && <span className="rounded bg-sunken px-1.5 py-px text-[11px] font-normal text-ink-3">{tag}</span>}
      </div>
      <div className="text-sm text-ink">{children}</div>
    </div>
  );
}

/** What a line shows when its source has no permission. */
export function PlaceholderBars() {
  return (
    <div aria-hidden className="flex flex-col gap-1.5 py-1">
      <span className="h-2 w-4/5 rounded-full bg-line" />
      <span className="h-2 w-1/2 rounded-full bg-line" />
    </div>
  );
}

export function PreviewCaption({ children }: { children: ReactNode }) {
  return <p className="mb-3 text-sm text-ink-2">{children}</p>;
}
