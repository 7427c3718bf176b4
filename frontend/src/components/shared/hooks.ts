// Shared view behaviours: debounced values, a ticking clock, a flag that
// drops by itself, reduced motion, click-outside, focus traps, list
// navigation and performance marks.
//   const query = useDebouncedValue(text, 200)

import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';

/** Blank input or a disabled state gives '' at once; anything else after `delay` ms. */
export function useDebouncedValue(value: string, delay: number, enabled = true): string {
  const blank = !enabled || value.trim() === '';
  const [debounced, setDebounced] = useState('');
  useEffect(() => {
    if (blank) {
      setDebounced('');
      return;
    }
    const t = setTimeout(() => setDebounced(value), delay);
    return () => clearTimeout(t);
  }, [value, delay, blank]);
  return blank ? '' : debounced;
}

/** The current time in ms, renewed every interval and when the page shows again. */
export function useNow(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const t = setInterval(tick, intervalMs);
    const onVisible = () => {
      if (document.visibilityState === 'visible') tick();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(t);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [intervalMs]);
  return now;
}

/**
 * A flag raised for `ms` after each `raise` (a "Copied" mark): raising again
 * restarts the time, and leaving the view drops the timer.
 *   const copied = useFlash(2000);  …then(copied.raise);  {copied.on ? 'Copied' : 'Copy'}
 */
export function useFlash(ms: number): { on: boolean; raise(): void } {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);
  const raise = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, ms);
  }, [ms]);
  return { on, raise };
}

/** Whether the media query matches, followed live. */
export function useMediaQuery(media: string): boolean {
  // One query per component: a fresh one each render would subscribe anew every time.
  const query = useMemo(() => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(media) : null), [media]);
  const [matches, setMatches] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    setMatches(query.matches);
    const onChange = () => setMatches(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return matches;
}

/** The system's reduced-motion wish, followed live. */
export function useReducedMotion(): boolean {
  return useMediaQuery('(prefers-reduced-motion: reduce)');
}

/** While active, a mouse press outside the element (capture phase) calls the handler. */
export function useClickOutside(
  ref: RefObject<Element | null>,
  active: boolean,
  handler: (event: MouseEvent) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!active) return;
    const onDown = (e: MouseEvent) => {
      const el = ref.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      latest.current(e);
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [ref, active]);
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Only the most recently opened trap handles Tab.
const trapStack: object[] = [];

/** Keeps Tab inside the container while open and gives focus back on close. */
export function useFocusTrap(container: RefObject<HTMLElement | null>, open: boolean): void {
  useEffect(() => {
    if (!open) return;
    const token = {};
    trapStack.push(token);
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
      if (trapStack[trapStack.length - 1] !== token) return;
      const root = container.current;
      if (!root) return;
      const items = Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
        (el) => !el.hasAttribute('disabled') && el.getAttribute('aria-disabled') !== 'true',
      );
      e.preventDefault();
      if (items.length === 0) return;
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
      items[next]!.focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      const at = trapStack.indexOf(token);
      if (at >= 0) trapStack.splice(at, 1);
      if (previous && previous.isConnected) previous.focus();
    };
  }, [container, open]);
}

export interface ListNavigation<K> {
  selectedIndex: number;
  selectedKey: K | undefined;
  move(step: number): void;
  select(key: K): void;
  reset(): void;
  onKeyDown(e: { key: string; preventDefault(): void }): void;
}

/** Keyboard selection over rows: arrows move (clamped), Enter chooses, Escape closes. */
export function useListNavigation<K>(
  keys: readonly K[],
  options: {
    onChoose?: (key: K) => void;
    onClose?: () => void;
    /** Where the rows live; the selected one has data-selected="true". */
    listRef?: RefObject<HTMLElement | null>;
  } = {},
): ListNavigation<K> {
  const [selected, setSelected] = useState<K | undefined>(undefined);
  const found = selected === undefined ? -1 : keys.indexOf(selected);
  const selectedIndex = found >= 0 ? found : 0;
  const { onChoose, onClose, listRef } = options;

  useEffect(() => {
    const el = listRef?.current?.querySelector('[data-selected="true"]');
    if (el && 'scrollIntoView' in el) (el as HTMLElement).scrollIntoView({ block: 'nearest' });
  }, [selectedIndex, listRef]);

  const move = useCallback(
    (step: number) => {
      if (keys.length === 0) return;
      const next = Math.max(0, Math.min(keys.length - 1, selectedIndex + step));
      setSelected(keys[next]);
    },
    [keys, selectedIndex],
  );
  const reset = useCallback(() => {
    setSelected(keys[0]);
    if (listRef?.current) listRef.current.scrollTop = 0;
  }, [keys, listRef]);

  return useMemo(
    () => ({
      selectedIndex,
      selectedKey: keys[selectedIndex],
      move,
      select: setSelected,
      reset,
      onKeyDown(e) {
        if (e.key === 'ArrowDown') {
          e.preventDefault();
          move(1);
        } else if (e.key === 'ArrowUp') {
          e.preventDefault();
          move(-1);
        } else if (e.key === 'Enter') {
          const key = keys[selectedIndex];
          if (key !== undefined) {
            e.preventDefault();
            onChoose?.(key);
          }
        } else if (e.key === 'Escape') {
          e.preventDefault();
          onClose?.();
        }
      },
    }),
    [keys, selectedIndex, move, reset, onChoose, onClose],
  );
}

export type PerfMarkSender = (name: string, atEpochMs: number) => Promise<unknown>;

/** Sends a start-up timing mark after two animation frames; failures are ignored. */
export function perfMark(send: PerfMarkSender, name: string): void {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const at = performance.timeOrigin + performance.now();
      send(name, at).catch(() => {});
    }),
  );
}

/** Marks `name` once per key, when `condition` first becomes true. */
export function usePerfMark(send: PerfMarkSender, name: string, key: string, condition: boolean): void {
  const marked = useRef(new Set<string>());
  useEffect(() => {
    if (!condition || marked.current.has(key)) return;
    marked.current.add(key);
    perfMark(send, name);
  }, [send, name, key, condition]);
}
