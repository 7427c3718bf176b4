// Saves the newest text a while after the last change; text still waiting
// when the owner closes is saved then rather than dropped.
//   const notes = useDebouncedSave((text) => save(text), 600);  notes.change(text);
import { useEffect, useMemo, useRef } from 'react';

export function useDebouncedSave(save: (text: string) => void, delayMs: number) {
  const latestSave = useRef(save);
  latestSave.current = save;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const waiting = useRef<string | null>(null);
  const saver = useMemo(() => {
    const flush = () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      const text = waiting.current;
      waiting.current = null;
      if (text !== null) latestSave.current(text);
    };
    return {
      change(text: string) {
        waiting.current = text;
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(flush, delayMs);
      },
      flush,
    };
  }, [delayMs]);
  useEffect(() => saver.flush, [saver]);
  return saver;
}
