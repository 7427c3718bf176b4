// The answer as it streams: drawn at most every 50 ms (the first change after
// a quiet spell at once), with unfinished Markdown closed and links inert.
import { useEffect, useRef, useState } from 'react';
import { Markdown } from '../../../components/shared/Markdown';
import { repairMarkdown } from '../../../components/shared/markdownRepair';

export const STREAM_RENDER_MS = 50;

/** The newest value, changed at most once per window. */
export function useThrottled(value: string, ms: number): string {
  const [shown, setShown] = useState(value);
  const last = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(value);
  latest.current = value;
  useEffect(() => {
    if (value === shown || timer.current !== null) return;
    const wait = last.current + ms - Date.now();
    if (wait <= 0) {
      last.current = Date.now();
      setShown(value);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      last.current = Date.now();
      setShown(latest.current);
    }, wait);
  }, [value, shown, ms]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return shown;
}

export function StreamingAnswer({ answer }: { answer: string }) {
  const shown = useThrottled(answer, STREAM_RENDER_MS);
  return <Markdown text={repairMarkdown(shown)} inertLinks />;
}
