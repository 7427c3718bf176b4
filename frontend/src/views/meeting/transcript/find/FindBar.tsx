// The find bar over the transcript: the query, the match count and stepping.
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { IconButton } from '../../../../components/shared';
import { findStatus, normaliseQuery } from './matches';
import type { FindApi } from './useFind';

export function FindBar({ find }: { find: FindApi }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const count = find.state?.matches.length ?? 0;
  const active = find.state?.activeIndex ?? 0;
  return (
    <div role="search" className="flex items-center gap-1 border-b border-line bg-sunken px-3 py-1.5">
      <input
        ref={input}
        value={find.query}
        placeholder="Find in transcript…"
        aria-label="Find in transcript"
        className="min-w-0 flex-1 bg-transparent text-sm text-ink outline-none placeholder:text-ink-4"
        onChange={(e) => find.setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            find.step(e.shiftKey);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            find.close();
          }
        }}
      />
      {normaliseQuery(find.query) !== '' && <span className="text-xs tabular-nums text-ink-3">{findStatus(active, count)}</span>}
      {count > 0 && (
        <>
          <IconButton icon={<ChevronUp size={14} />} label="Previous match" size="xs" onClick={() => find.step(true)} />
          <IconButton icon={<ChevronDown size={14} />} label="Next match" size="xs" onClick={() => find.step(false)} />
        </>
      )}
      <IconButton icon={<X size={14} />} label="Close find" size="xs" onClick={find.close} />
    </div>
  );
}
