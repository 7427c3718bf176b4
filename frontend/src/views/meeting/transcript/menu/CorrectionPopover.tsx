// "Correct to…": the word the user selected, what to correct it to (a term
// of the global vocabulary or a new one), and whether to correct its other
// places in this transcript too.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../../../../components/shared/cn';
import { useClickOutside } from '../../../../components/shared/hooks';
import { offersCreate, rankTerms } from './ranking';
import type { CorrectionOptions } from './correction';
import type { CorrectionSpan } from './target';

const WIDTH = 288;
const HEIGHT = 280;
const MARGIN = 8;

export function popoverPlace(at: { x: number; y: number }, view: { width: number; height: number }) {
  return {
    left: Math.max(MARGIN, Math.min(at.x, view.width - WIDTH - MARGIN)),
    top: Math.max(MARGIN, Math.min(at.y, view.height - HEIGHT - MARGIN)),
  };
}

export interface CorrectionPopoverProps {
  at: { x: number; y: number };
  span: CorrectionSpan;
  /** Null while loading. */
  options: CorrectionOptions | null;
  onConfirm(term: string, replaceAll: boolean): void;
  onClose(): void;
}

export function CorrectionPopover({ at, span, options, onConfirm, onClose }: CorrectionPopoverProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const [replaceAll, setReplaceAll] = useState(false);
  useClickOutside(ref, true, onClose);
  useEffect(() => input.current?.focus(), []);

  const terms = options?.terms ?? [];
  const entries = rankTerms(terms, query);
  if (offersCreate(terms, query)) entries.push(query.trim());
  const createIndex = offersCreate(terms, query) ? entries.length - 1 : -1;
  const current = entries.length === 0 ? -1 : Math.min(active, entries.length - 1);
  const confirm = (i: number) => {
    const term = entries[i];
    if (term !== undefined) onConfirm(term, replaceAll);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && entries.length > 0) {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((current + step + entries.length) % entries.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (current >= 0) confirm(current);
    }
  };
  const others = options?.additionalMatches ?? 0;
  const view = { width: window.innerWidth, height: window.innerHeight };

  return createPortal(
    <div
      ref={ref}
      role="dialog"
      aria-label="Correct transcript"
      className="fixed z-[1100] w-[18rem] rounded-md border border-[var(--overlay-line)] bg-overlay p-2 text-sm text-ink"
      style={{ ...popoverPlace(at, view), boxShadow: 'var(--overlay-shadow)' }}
    >
      <p className="px-1 pb-2 text-ink-2">Correct “{span.text}” to:</p>
      <input
        ref={input}
        value={query}
        placeholder="Start typing a word…"
        aria-label="Correct to"
        className="w-full rounded-sm border border-line bg-bg px-2 py-1 outline-none focus:border-accent"
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={onKey}
      />
      {options === null ? (
        <p className="px-1 pt-2 text-ink-3">Loading…</p>
      ) : (
        <>
          {entries.length > 0 && (
            <ul role="listbox" className="mt-1 flex flex-col">
              {entries.map((term, i) => (
                <li
                  key={`${i}-${term}`}
                  role="option"
                  aria-selected={i === current}
                  className={cn('flex cursor-default items-center justify-between rounded-sm px-2 py-1.5', i === current && 'bg-[var(--bg-overlay-hover)]')}
                  onMouseDown={(e) => e.preventDefault()}
                  onMouseEnter={() => setActive(i)}
                  onClick={() => confirm(i)}
                >
                  <span className="truncate">{i === createIndex ? `Create “${term}”` : term}</span>
                  <span className="shrink-0 pl-2 text-xs text-ink-3">Global vocabulary</span>
                </li>
              ))}
            </ul>
          )}
          {others > 0 && (
            <label className="mt-2 flex items-center gap-2 px-1 text-ink-2">
              <input type="checkbox" checked={replaceAll} onChange={(e) => setReplaceAll(e.target.checked)} />
              Also correct {others} other {others === 1 ? 'match' : 'matches'} in this transcript
            </label>
          )}
        </>
      )}
    </div>,
    document.body,
  );
}
