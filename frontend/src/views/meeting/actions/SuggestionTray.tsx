// The model's suggested action points: placeholder rows while it writes
// them, then each suggestion with accept and dismiss.
import { Plus, Sparkles, X } from 'lucide-react';
import { Button, IconButton } from '../../../components/shared/Buttons';
import type { RosterSpeaker } from '../types';
import { AssigneeChip } from './AssigneeChip';
import type { ActionPoint, ActionPointOperations } from './useActionPoints';

const PLACEHOLDER_WIDTHS = [88, 64, 92, 56];

export function SuggestionTray({
  suggestions,
  generating,
  personOf,
  ops,
  onAssign,
}: {
  suggestions: ActionPoint[];
  generating: boolean;
  personOf(point: ActionPoint): RosterSpeaker | null;
  ops: ActionPointOperations;
  onAssign(point: ActionPoint): void;
}) {
  if (generating) {
    return (
      <section className="rounded-lg border border-line bg-sunken p-3" aria-busy>
        <p className="flex items-center gap-1.5 text-xs font-medium text-ink-3">
          <Sparkles size={12} aria-hidden />
          Generating suggestions…
        </p>
        <div className="mt-2 space-y-2">
          {PLACEHOLDER_WIDTHS.map((width, i) => (
            <div
              key={width}
              data-testid="suggestion-placeholder"
              className="h-3 animate-pulse rounded bg-active motion-reduce:animate-none"
              style={{ width: `${width}%`, animationDelay: `${i * 100}ms` }}
            />
          ))}
        </div>
      </section>
    );
  }
  if (suggestions.length === 0) return null;
  return (
    <section className="rounded-lg border border-line bg-sunken p-2">
      <header className="flex items-center gap-2 px-1 pb-1">
        <Sparkles size={12} aria-hidden className="text-accent" />
        <span className="text-xs font-medium text-ink-2">AI suggested</span>
        <span className="text-xs tabular-nums text-ink-3">{suggestions.length}</span>
        <span className="flex-1" />
        <Button size="sm" kind="ghost" onClick={ops.acceptAllSuggestions}>
          Accept all
        </Button>
        <Button size="sm" kind="ghost" onClick={ops.dismissAllSuggestions}>
          Dismiss all
        </Button>
      </header>
      {suggestions.map((s) => (
        <div key={s.id} className="flex items-start gap-2 rounded-md px-1 py-1.5 hover:bg-hover" data-testid="suggestion-row">
          <IconButton icon={<Plus size={13} />} label="Add suggestion" size="xs" onClick={() => ops.acceptSuggestion(s.id)} />
          <p className="min-w-0 flex-1 pt-0.5 text-sm text-ink-2">{s.description}</p>
          <IconButton icon={<X size={13} />} label="Dismiss suggestion" size="xs" onClick={() => ops.dismissSuggestion(s.id)} />
          <AssigneeChip point={s} person={personOf(s)} faded onClick={() => onAssign(s)} />
        </div>
      ))}
    </section>
  );
}
