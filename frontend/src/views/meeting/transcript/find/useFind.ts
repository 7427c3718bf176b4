// The find bar's state: open, query, matches over the searchable lines and
// the active match; a jump hands the match's line to the pane to scroll to.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Id } from '../../types';
import type { FindState } from '../layout';
import { clampActive, findMatches, stepMatch } from './matches';

export interface FindApi {
  open: boolean;
  query: string;
  /** What the layouts take: null while the bar is closed. */
  state: FindState | null;
  setOpen(open: boolean): void;
  toggle(): void;
  setQuery(query: string): void;
  step(backwards: boolean): void;
  close(): void;
}

export function useFind(lines: readonly { id: Id; text: string }[], jump: (segmentId: Id) => void): FindApi {
  const [open, setOpenState] = useState(false);
  const [query, setQueryState] = useState('');
  const [activeIndex, setActive] = useState(0);
  const matches = useMemo(() => (open ? findMatches(lines, query) : []), [open, lines, query]);
  const jumpRef = useRef(jump);
  jumpRef.current = jump;

  useEffect(() => {
    setActive((a) => clampActive(a, matches.length));
  }, [matches.length]);

  const setQuery = useCallback(
    (next: string) => {
      setQueryState(next);
      setActive(0);
      const first = findMatches(lines, next)[0];
      if (first) jumpRef.current(first.segmentId);
    },
    [lines],
  );
  const step = useCallback(
    (backwards: boolean) => {
      if (matches.length === 0) return;
      const next = stepMatch(clampActive(activeIndex, matches.length), matches.length, backwards);
      setActive(next);
      jumpRef.current(matches[next]!.segmentId);
    },
    [matches, activeIndex],
  );
  const close = useCallback(() => {
    setOpenState(false);
    setQueryState('');
    setActive(0);
  }, []);
  const setOpen = useCallback((value: boolean) => (value ? setOpenState(true) : close()), [close]);
  const toggle = useCallback(() => (open ? close() : setOpenState(true)), [open, close]);

  const active = clampActive(activeIndex, matches.length);
  const state = useMemo<FindState | null>(() => (open ? { query, matches, activeIndex: active } : null), [open, query, matches, active]);
  return { open, query, state, setOpen, toggle, setQuery, step, close };
}
