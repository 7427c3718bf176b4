// Terms as chips with an inline input: Enter or "," adds, Backspace in the
// empty input removes the last one.
//   <TermChipsInput terms={words} onAdd={add} onRemove={remove} minLength={2} />
import { useRef, useState, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { cn } from '../shared';
import { chipCommit, chipKey } from './chipRules';

export interface TermChipsInputProps {
  terms: readonly string[];
  onAdd(term: string): void;
  onRemove(term: string): void;
  /** Makes the chips clickable: a click toggles the active chip. */
  onChipClick?(term: string): void;
  activeTerm?: string | null;
  badges?: Readonly<Record<string, ReactNode>>;
  /** In characters; 1 unless given. */
  minLength?: number;
  disabled?: boolean;
  saving?: boolean;
  /** False until the terms have been read: the input waits. */
  loaded?: boolean;
  /** Shown while there are no terms; "Add a word and press enter…" unless given. */
  emptyPlaceholder?: string;
  'aria-label'?: string;
  testId?: string;
}

export function TermChipsInput({
  terms,
  onAdd,
  onRemove,
  onChipClick,
  activeTerm = null,
  badges,
  minLength = 1,
  disabled = false,
  saving = false,
  loaded = true,
  emptyPlaceholder = 'Add a word and press enter…',
  testId,
  ...aria
}: TermChipsInputProps) {
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement | null>(null);
  const inert = disabled || saving || !loaded;

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    const action = chipKey(e.key, text);
    if (action === null) return;
    e.preventDefault();
    if (action === 'commit') {
      const { clear, add } = chipCommit(text, terms, minLength);
      if (clear) setText('');
      if (add !== null) onAdd(add);
    } else if (action === 'removeLast') {
      const last = terms[terms.length - 1];
      if (last !== undefined) onRemove(last);
    } else {
      setText('');
    }
  };

  return (
    <div
      data-testid={testId}
      className={cn('flex min-h-9 flex-wrap items-center gap-1.5 rounded-md border border-line bg-bg px-2 py-1.5', inert && 'opacity-70')}
      onClick={() => input.current?.focus()}
    >
      {terms.map((term) => {
        const active = term === activeTerm;
        const label = (
          <>
            <span>{term}</span>
            {badges?.[term]}
          </>
        );
        return (
          <span
            key={term}
            data-testid="term-chip"
            data-active={active || undefined}
            className={cn('inline-flex items-center gap-1 rounded-sm bg-sunken py-0.5 pl-1.5 pr-0.5 text-xs text-ink', active && 'bg-accent-soft ring-1 ring-accent')}
          >
            {onChipClick ? (
              <button
                type="button"
                aria-pressed={active}
                className="inline-flex items-center gap-1"
                onClick={(e) => {
                  e.stopPropagation();
                  onChipClick(term);
                }}
              >
                {label}
              </button>
            ) : (
              <span className="inline-flex items-center gap-1">{label}</span>
            )}
            <button
              type="button"
              aria-label={`Remove ${term}`}
              disabled={disabled}
              className="rounded-sm p-0.5 text-ink-3 hover:bg-hover hover:text-ink"
              onClick={(e) => {
                e.stopPropagation();
                onRemove(term);
              }}
            >
              <X size={11} aria-hidden />
            </button>
          </span>
        );
      })}
      <input
        ref={input}
        value={text}
        disabled={inert}
        aria-label={aria['aria-label']}
        placeholder={terms.length === 0 ? emptyPlaceholder : 'Add another…'}
        className="min-w-24 flex-1 bg-transparent text-sm outline-none"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
