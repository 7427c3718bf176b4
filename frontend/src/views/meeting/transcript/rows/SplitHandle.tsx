// The thin strip above a line of a finished meeting: hovering shows where the
// recording would be cut, and after a moment the scissors that ask for it.
import { Scissors } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../../../components/shared';

export const SPLIT_BUTTON_DELAY_MS = 500;

export function SplitHandle({ pending, onRequest }: { pending: boolean; onRequest(): void }) {
  const [hover, setHover] = useState(false);
  const [button, setButton] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const shown = hover || pending;
  return (
    <div
      data-split-handle=""
      className="absolute inset-x-0 -top-1.5 z-10 h-3"
      onPointerEnter={() => {
        setHover(true);
        timer.current = setTimeout(() => setButton(true), SPLIT_BUTTON_DELAY_MS);
      }}
      onPointerLeave={() => {
        if (timer.current) clearTimeout(timer.current);
        setHover(false);
        setButton(false);
      }}
    >
      {shown && <div className={cn('absolute inset-x-0 top-1/2 border-t border-dashed', pending ? 'border-accent' : 'border-line-strong')} />}
      {(button || pending) && (
        <button
          type="button"
          aria-label="Split recording here"
          className={cn(
            'absolute left-1/2 top-1/2 inline-flex h-5 w-5 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full border bg-bg',
            pending ? 'border-accent text-accent' : 'border-line text-ink-3 hover:text-ink',
          )}
          onClick={() => {
            window.getSelection()?.removeAllRanges();
            onRequest();
          }}
        >
          <Scissors size={11} />
        </button>
      )}
    </div>
  );
}
