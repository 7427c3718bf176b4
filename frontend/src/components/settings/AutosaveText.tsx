// Text saved as you type: a commit runs a moment after the last change, and
// at once on blur.
//   <AutosaveText value={prompt.body} commit={(t) => update(id, { body: t })} multiline rows={8} />
import { useEffect, useState } from 'react';
import { cn } from '../shared';

export interface AutosaveTextProps {
  /** The stored value; null counts as empty. */
  value: string | null;
  /** Given the text, or null for an empty one. */
  commit(text: string | null): void;
  /** After the last change; 500 ms unless given. */
  delayMs?: number;
  multiline?: boolean;
  rows?: number;
  /** Commits a pending text when the field goes away instead of dropping it. */
  commitOnUnmount?: boolean;
  type?: 'text' | 'url' | 'password';
  placeholder?: string;
  disabled?: boolean;
  monospace?: boolean;
  className?: string;
  testId?: string;
  'aria-label'?: string;
}

// The timing rules are being completed; this body commits on blur.
export function AutosaveText({ value, commit, multiline, rows, type = 'text', placeholder, disabled, monospace, className, testId, ...aria }: AutosaveTextProps) {
  const [text, setText] = useState(value ?? '');
  useEffect(() => setText(value ?? ''), [value]);
  const shared = {
    value: text,
    placeholder,
    disabled,
    'data-testid': testId,
    'aria-label': aria['aria-label'],
    className: cn('w-full rounded-md border border-line bg-bg px-2 py-1.5 text-sm', monospace && 'font-mono text-xs', className),
    onBlur: () => text !== (value ?? '') && commit(text === '' ? null : text),
  };
  return multiline ? (
    <textarea rows={rows} {...shared} onChange={(e) => setText(e.target.value)} />
  ) : (
    <input type={type} {...shared} onChange={(e) => setText(e.target.value)} />
  );
}
