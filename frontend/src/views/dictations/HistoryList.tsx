// The history's rows under their day headers as one virtual list in its own
// scroller; groups sit close together.
//   <HistoryList items={items} actions={actions} syncOn={false} />

import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useRef } from 'react';
import type { HistoryItem } from './dictationList';
import type { HistoryActions } from './historyActions';
import { DictationRow } from './DictationRow';

export const ROW_ESTIMATE = 45;
export const HEADER_ESTIMATE = 32;
const OVERSCAN = 10;

const keyOf = (item: HistoryItem) => (item.type === 'header' ? `header-${item.label}` : `row-${item.item.id}`);

export interface HistoryListProps {
  items: readonly HistoryItem[];
  actions: HistoryActions;
  syncOn: boolean;
}

export function HistoryList({ items, actions, syncOn }: HistoryListProps) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (items[i]?.type === 'header' ? HEADER_ESTIMATE : ROW_ESTIMATE),
    getItemKey: useCallback((i: number) => (items[i] ? keyOf(items[i]) : i), [items]),
    overscan: OVERSCAN,
  });
  return (
    <div ref={scroller} data-testid="dictation-list" className="custom-scrollbar h-full overflow-y-auto pb-16">
      <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((v) => {
          const item = items[v.index]!;
          return (
            <div
              key={v.key}
              data-index={v.index}
              ref={virtualizer.measureElement}
              className="absolute left-0 top-0 w-full"
              style={{ transform: `translateY(${v.start}px)` }}
            >
              {item.type === 'header' ? (
                <h2 data-testid="dictation-group" className="flex items-baseline gap-2 px-3 pb-1 pt-3 text-xs font-semibold text-ink-3">
                  {item.label}
                  <span className="font-normal tabular-nums">{item.count}</span>
                </h2>
              ) : (
                <DictationRow dictation={item.item} actions={actions} syncOn={syncOn} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
