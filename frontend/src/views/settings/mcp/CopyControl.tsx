// A value to hand to another app: a copy button whose tooltip shows the
// value, and the value beside it while it fits on the line.
//   <CopyControl value={path} label="Copy path" />
import { useLayoutEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { Button, Tooltip, useFlash, writeClipboard } from '../../../components/shared';

export const COPIED_MS = 2000;

export function CopyControl({ value, label, showValue = true }: { value: string; label: string; showValue?: boolean }) {
  const copied = useFlash(COPIED_MS);
  const [fits, setFits] = useState(true);
  const text = useRef<HTMLSpanElement | null>(null);

  // The value shows only when the whole of it fits beside the button.
  useLayoutEffect(() => {
    const el = text.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const measure = () => setFits(el.scrollWidth <= el.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [value]);

  const copy = () => {
    writeClipboard(value).then(copied.raise, (error: unknown) => console.error('[McpTab] copy failed:', error));
  };

  return (
    <div className="flex min-w-0 items-center gap-2">
      <Tooltip content={copied.on ? 'Copied' : value && `${value} · Click to copy`}>
        <Button size="sm" aria-label={label} disabled={value === ''} onClick={copy}>
          {copied.on ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />}
          {label}
        </Button>
      </Tooltip>
      {showValue && (
        <span
          ref={text}
          data-testid="copy-value"
          className={`min-w-0 flex-1 overflow-hidden whitespace-nowrap font-mono text-xs text-ink-3 ${fits ? '' : 'invisible'}`}
        >
          {value}
        </span>
      )}
    </div>
  );
}
