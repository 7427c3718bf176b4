// A speaker's name that turns into a text field to rename them.
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../../../components/shared';

export interface InlineNameProps {
  label: string | null;
  editing: boolean;
  onEditingChange(editing: boolean): void;
  onCommit(label: string): void;
}

export function InlineName({ label, editing, onEditingChange, onCommit }: InlineNameProps) {
  const [draft, setDraft] = useState(label ?? '');
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (editing) {
      setDraft(label ?? '');
      input.current?.select();
    }
  }, [editing, label]);
  const commit = () => {
    onEditingChange(false);
    const next = draft.trim();
    if (next && next !== (label ?? '')) onCommit(next);
  };
  if (editing) {
    return (
      <input
        ref={input}
        autoFocus
        aria-label="Rename speaker"
        value={draft}
        placeholder="Unnamed voice"
        className="min-w-0 flex-1 rounded border border-line bg-elevated px-1 text-sm text-ink focus:outline-none"
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commit();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onEditingChange(false);
          }
        }}
      />
    );
  }
  return (
    <button
      type="button"
      aria-label="Rename speaker"
      className={cn('min-w-0 truncate text-left text-sm', label ? 'text-ink' : 'italic text-ink-3')}
      onClick={() => onEditingChange(true)}
    >
      {label?.trim() || 'Unnamed voice'}
    </button>
  );
}
