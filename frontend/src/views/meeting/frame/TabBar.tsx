// The meeting's tab bar, drawn by the transcript pane into the slot below the
// header, with the pane's own actions at its right end. In focus mode only
// those actions remain.
import type { ReactNode } from 'react';
import { cn } from '../../../components/shared/cn';
import type { MeetingTab } from '../types';
import { TAB_LABELS } from './tabs';

export interface TabBarProps {
  tabs: readonly MeetingTab[];
  active: MeetingTab;
  onSelect?(tab: MeetingTab): void;
  counts?: Partial<Record<MeetingTab, number>>;
  /** Tabs that show a pulsing dot (a summary streams). */
  pulsing?: ReadonlySet<MeetingTab>;
  onHover?(tab: MeetingTab): void;
  actions?: ReactNode;
  hideTabs?: boolean;
  /** The skeleton's bar: drawn, but takes no input. */
  inert?: boolean;
}

export function TabBar({ tabs, active, onSelect, counts, pulsing, onHover, actions, hideTabs, inert }: TabBarProps) {
  return (
    <div
      data-testid="tab-bar"
      className={cn('flex min-h-9 items-center gap-2 border-b border-line', inert && 'pointer-events-none')}
      aria-hidden={inert || undefined}
    >
      {!hideTabs && (
        <div role="tablist" className="flex min-w-0 items-center gap-1 overflow-x-auto no-scrollbar">
          {tabs.map((tab) => {
            const count = counts?.[tab] ?? 0;
            const selected = tab === active;
            return (
              <button
                key={tab}
                type="button"
                role="tab"
                aria-selected={selected}
                tabIndex={inert ? -1 : undefined}
                data-tab={tab}
                className={cn(
                  '-mb-px inline-flex h-9 items-center gap-1.5 border-b-2 px-2 text-sm',
                  selected ? 'border-ink font-medium text-ink' : 'border-transparent text-ink-3 hover:text-ink',
                )}
                onClick={() => onSelect?.(tab)}
                onPointerEnter={() => onHover?.(tab)}
              >
                {TAB_LABELS[tab]}
                {count > 0 && <span className="text-2xs tabular-nums text-ink-3">{count}</span>}
                {pulsing?.has(tab) && <span data-testid="tab-pulse" aria-hidden className="recording-dot size-1.5 rounded-full bg-accent" />}
              </button>
            );
          })}
        </div>
      )}
      {actions && <div className="ml-auto flex shrink-0 items-center gap-1">{actions}</div>}
    </div>
  );
}
