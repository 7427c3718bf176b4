// "Navigate to a time" for the summary's links and the chapters: switch to the
// transcript, highlight the nearest line for a moment and bring it to the centre.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Id, MeetingTab, TranscriptLine, TranscriptScrollHandle } from '../../types';
import { HIGHLIGHT_MS, nearestLine, scrollWhenReady } from './navigate';

export function useNavigateToTime(
  lines: readonly TranscriptLine[],
  handle: { current: TranscriptScrollHandle },
  showTab: (tab: MeetingTab) => void,
): { navigateToTime(seconds: number): void; highlightedId: Id | null; highlight(id: Id): void } {
  const [highlightedId, setHighlighted] = useState<Id | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelScroll = useRef<() => void>(() => {});
  const linesRef = useRef(lines);
  linesRef.current = lines;
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      cancelScroll.current();
    },
    [],
  );
  const highlight = useCallback((id: Id) => {
    if (timer.current) clearTimeout(timer.current);
    setHighlighted(id);
    timer.current = setTimeout(() => setHighlighted(null), HIGHLIGHT_MS);
  }, []);
  const navigateToTime = useCallback(
    (seconds: number) => {
      showTab('transcript');
      const id = nearestLine(linesRef.current, seconds);
      if (!id) return;
      highlight(id);
      cancelScroll.current();
      cancelScroll.current = scrollWhenReady(handle, id);
    },
    [handle, showTab, highlight],
  );
  return { navigateToTime, highlightedId, highlight };
}
