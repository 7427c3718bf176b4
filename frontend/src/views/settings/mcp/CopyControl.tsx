// A value to hand to another app: a copy button whose tooltip shows the
// value, and the value beside it while it fits on the line.
//   <CopyControl value={path} label="Copy path" />
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { Button, Tooltip, writeClipboard } from '../../../components/shared';

export const COPIED_MS = 2000;

export function CopyControl({ value, label, showValue = true }: { value: string; label: string; showValue?: boolean }) {
  const [copied, setCopied] = useState(false);
  const [fits, setFits] = useState(true);
  const text = useRef<HTMLSpanElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);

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
    writeClipboard(value).then(
      () => {
        setCopied(true);
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (error: unknown) => console.error('[McpTab] copy failed:', error),
    );
  };

  return (
    <div className="flex min-w-0 items-center gap-2">
      <Tooltip content={copied ? 'Copied' : value && `${value} · Click to copy`}>
        <Button size="sm" aria-label={label} disabled={value === ''} onClick={copy}>
          {copied ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />}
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
