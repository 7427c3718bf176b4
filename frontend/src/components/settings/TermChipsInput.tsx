// Terms as chips with an inline input: Enter or "," adds, Backspace in the
// empty input removes the last one.
//   <TermChipsInput terms={words} onAdd={add} onRemove={remove} minLength={2} />
import { useState, type ReactNode } from 'react';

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

// The input rules are being completed; this body adds on Enter.
export function TermChipsInput({ terms, onAdd, onRemove, disabled, testId, ...aria }: TermChipsInputProps) {
  const [text, setText] = useState('');
  return (
    <div data-testid={testId} className="flex flex-wrap gap-1.5">
      {terms.map((t) => (
        <span key={t} className="rounded bg-sunken px-1.5 text-xs">
          {t}
          <button type="button" aria-label={`Remove ${t}`} onClick={() => onRemove(t)}>
            ×
          </button>
        </span>
      ))}
      <input
        value={text}
        disabled={disabled}
        aria-label={aria['aria-label']}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || !text.trim()) return;
          onAdd(text.trim());
          setText('');
        }}
      />
    </div>
  );
}
