// The model's reasoning beside its summary: about three lines scrolled to the
// newest text while collapsed, up to half the window when expanded.
import { useLayoutEffect, useRef, useState } from 'react';
import { ChevronRight } from 'lucide-react';
import { cn } from '../../../components/shared/cn';

export function ThinkingPanel({ text, thinking }: { text: string; thinking: boolean }) {
  const [expanded, setExpanded] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (!expanded && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [text, expanded]);
  if (!text && !thinking) return null;
  const long = text.split('\n').length > 3 || text.length > 240;
  return (
    <section className="mt-4 rounded-md border border-line bg-sunken">
      <button
        type="button"
        aria-expanded={expanded}
        className="flex w-full items-center gap-1 px-3 py-1.5 text-xs font-medium text-ink-3 hover:text-ink"
        onClick={() => setExpanded((e) => !e)}
      >
        <ChevronRight size={12} aria-hidden className={cn('transition-transform', expanded && 'rotate-90')} />
        {thinking ? 'Thinking...' : 'Thinking'}
      </button>
      <div className="relative">
        {!expanded && long && (
          <div aria-hidden className="pointer-events-none absolute inset-x-0 top-0 h-5 bg-gradient-to-b from-[var(--bg-sunken)] to-transparent" />
        )}
        <div
          ref={box}
          data-testid="thinking-text"
          className={cn('overflow-y-auto whitespace-pre-wrap px-3 pb-2 text-xs leading-5 text-ink-3', expanded ? 'max-h-[50vh]' : 'h-[3.75rem]')}
        >
          {text || (thinking ? '...' : '')}
        </div>
      </div>
    </section>
  );
}
