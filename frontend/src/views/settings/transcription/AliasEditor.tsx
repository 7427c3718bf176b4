// The misheard spellings of one vocabulary term, each corrected to the term.
import { useState } from 'react';
import { X } from 'lucide-react';
import { acceptedAlias, aliasPlaceholder } from './vocabulary';

export interface AliasEditorProps {
  term: string;
  aliases: readonly string[];
  disabled: boolean;
  /** A save is running: changes wait, so that none is computed from a list about to be replaced. */
  busy: boolean;
  onChange(aliases: string[]): void;
  onClose(): void;
}

export function AliasEditor({ term, aliases, disabled, busy, onChange, onClose }: AliasEditorProps) {
  const [text, setText] = useState('');
  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (busy && e.key !== 'Escape') {
      if (e.key === 'Enter' || e.key === ',') e.preventDefault();
      return;
    }
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      const alias = acceptedAlias(term, aliases, text);
      if (alias === null) return;
      setText('');
      onChange([...aliases, alias]);
    } else if (e.key === 'Backspace' && text === '' && aliases.length > 0) {
      e.preventDefault();
      onChange(aliases.slice(0, -1));
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (text !== '') setText('');
      else onClose();
    }
  };

  return (
    <div data-testid="alias-editor" className="mt-3 rounded-md border border-line bg-sunken px-3 py-2.5">
      <p className="text-xs text-ink-2">
        Ways “{term}” gets misheard. Each is corrected to “{term}”.
      </p>
      <div className="mt-2 flex flex-wrap items-center gap-1.5">
        {aliases.map((alias) => (
          <span key={alias} className="inline-flex items-center gap-1 rounded bg-elevated px-1.5 py-0.5 text-xs text-ink">
            {alias}
            <button
              type="button"
              aria-label={`Remove ${alias}`}
              disabled={disabled || busy}
              className="text-ink-3 hover:text-ink"
              onClick={() => onChange(aliases.filter((a) => a !== alias))}
            >
              <X size={11} aria-hidden />
            </button>
          </span>
        ))}
        <input
          autoFocus
          value={text}
          disabled={disabled}
          aria-label={`Misheard spellings of ${term}`}
          placeholder={aliasPlaceholder(aliases.length)}
          className="min-w-40 flex-1 bg-transparent text-xs text-ink outline-none placeholder:text-ink-4"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
    </div>
  );
}
