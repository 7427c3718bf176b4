// One meeting app in the behaviour list: its name and hint, three radio
// buttons in the behaviour columns, and the button that opens its page.
import { ChevronRight } from 'lucide-react';
import { cn, IconButton } from '../../../components/shared';
import { BEHAVIOURS, type Behaviour } from './behaviours';
import type { CallAppEntry } from './model';
import { appHint } from './rules';

/** The width of each behaviour column, shared by the header and the rows. */
export const COLUMN = 'w-20 shrink-0 text-center';

export function BehaviourHeader() {
  return (
    <div className="flex items-center gap-4 border-b border-line px-4 py-2 text-[11px] font-medium text-ink-3" aria-hidden>
      <span className="min-w-0 flex-1" />
      {BEHAVIOURS.map((b) => (
        <span key={b.value} className={COLUMN}>
          {b.label}
        </span>
      ))}
      <span className="w-7 shrink-0" />
    </div>
  );
}

export interface AppRowProps {
  app: CallAppEntry;
  onBehaviour(behaviour: Behaviour): void;
  onOpen(): void;
  refusal: string | null;
}

export function AppRow({ app, onBehaviour, onOpen, refusal }: AppRowProps) {
  const hint = refusal ?? appHint(app);
  return (
    <div data-testid="call-app" data-key={app.key} className="flex items-center gap-4 border-t border-line px-4 py-2.5 first:border-t-0">
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm text-ink">{app.name}</div>
        {hint && <div className={cn('mt-0.5 truncate text-xs', refusal ? 'text-rec-ink' : 'text-ink-3')}>{hint}</div>}
      </div>
      <div role="radiogroup" aria-label={`When ${app.name} starts using the microphone`} className="flex gap-4">
        {BEHAVIOURS.map((b) => (
          <span key={b.value} className={COLUMN}>
            <input
              type="radio"
              name={`behaviour-${app.key}`}
              aria-label={b.label}
              checked={app.behaviour === b.value}
              className="accent-[var(--accent)]"
              onChange={() => app.behaviour !== b.value && onBehaviour(b.value)}
            />
          </span>
        ))}
      </div>
      <IconButton icon={<ChevronRight size={14} aria-hidden />} label={`Open ${app.name}`} tooltip={null} onClick={onOpen} />
    </div>
  );
}
