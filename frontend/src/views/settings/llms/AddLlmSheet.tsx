// The "Add an LLM" sheet: the providers by group, each with its mark, its
// description and, for the ones that depend on the machine, its status.
//   <AddLlmSheet anchor={ref} profiles={profiles} availability={rules} onPick={add} onClose={close} />
import type { RefObject } from 'react';
import type { ProviderAvailability } from '../../../components/llm/availability';
import { ProviderMark } from '../../../components/llm/ProviderMark';
import { AnchoredSheet } from '../../../components/settings';
import { cn } from '../../../components/shared';
import { addSheetGroups, splitLabel, type LlmProfile } from './profiles';

const GROUP_DOT: Record<string, string> = {
  'On this device': 'bg-status-success',
  'Your subscriptions': 'bg-accent',
  'External APIs': 'bg-warn',
};
const SHOWS_STATUS = new Set(['claudeCli', 'codex', 'ollama']);

export interface AddLlmSheetProps {
  anchor: RefObject<HTMLElement | null>;
  profiles: readonly LlmProfile[];
  availability: ProviderAvailability;
  onPick(provider: string): void;
  onClose(): void;
}

export function AddLlmSheet({ anchor, profiles, availability, onPick, onClose }: AddLlmSheetProps) {
  return (
    <AnchoredSheet anchor={anchor} width={424} label="Add an LLM" onClose={onClose} testId="add-llm-sheet">
      <div className="p-3">
        <div className="px-1 text-sm font-medium text-ink">Add an LLM</div>
        <p className="mb-2 px-1 text-xs text-ink-3">Pick a provider. You can rename and reconfigure it after.</p>
        {addSheetGroups(profiles).map(({ group, providers }) => (
          <div key={group} className="mt-2">
            <div className="mb-1 flex items-center gap-1.5 px-1 text-[11px] font-semibold uppercase tracking-wider text-ink-3">
              <span aria-hidden className={cn('size-1.5 rounded-full', GROUP_DOT[group])} />
              {group}
            </div>
            {providers.map((p) => {
              const [label, extra] = splitLabel(p.label);
              const status = SHOWS_STATUS.has(p.provider) ? availability.statusText(p.provider) : null;
              const disabled = availability.disabledForAdding(p.provider);
              return (
                <button
                  key={p.provider}
                  type="button"
                  disabled={disabled}
                  data-provider={p.provider}
                  className="flex w-full items-start gap-3 rounded-md px-2 py-2 text-left hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50"
                  onClick={() => onPick(p.provider)}
                >
                  <ProviderMark provider={p.provider} size={36} />
                  <span className="min-w-0">
                    <span className="block text-sm text-ink">
                      {label}
                      {extra && <span className="text-ink-3"> · {extra}</span>}
                    </span>
                    <span className="block text-xs text-ink-3">{p.description}</span>
                    {status && <span className="block text-xs text-warn-ink">{status}</span>}
                  </span>
                </button>
              );
            })}
          </div>
        ))}
      </div>
    </AnchoredSheet>
  );
}
