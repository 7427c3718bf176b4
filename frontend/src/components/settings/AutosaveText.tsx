// Text saved as you type: a commit runs a moment after the last change, and
// at once on blur.
//   <AutosaveText value={prompt.body} commit={(t) => update(id, { body: t })} multiline rows={8} />
import { useEffect, useRef, useState } from 'react';
import { cn } from '../shared';
import { autosaveDue, storedForm } from './textCommit';

export const AUTOSAVE_DELAY_MS = 500;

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

export function AutosaveText({
  value,
  commit,
  delayMs = AUTOSAVE_DELAY_MS,
  multiline,
  rows,
  commitOnUnmount = false,
  type = 'text',
  placeholder,
  disabled,
  monospace,
  className,
  testId,
  ...aria
}: AutosaveTextProps) {
  const [text, setText] = useState(value ?? '');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ text, commit, commitOnUnmount });
  latest.current = { text, commit, commitOnUnmount };

  // A pending commit owns the field; otherwise it follows the stored value.
  useEffect(() => {
    if (timer.current === null) setText(value ?? '');
  }, [value]);

  useEffect(
    () => () => {
      if (timer.current === null) return;
      clearTimeout(timer.current);
      timer.current = null;
      if (latest.current.commitOnUnmount) latest.current.commit(storedForm(latest.current.text));
    },
    [],
  );

  const runNow = () => {
    if (timer.current === null) return;
    clearTimeout(timer.current);
    timer.current = null;
    latest.current.commit(storedForm(latest.current.text));
  };

  const change = (next: string) => {
    setText(next);
    latest.current.text = next;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    if (!autosaveDue(next, value)) return;
    timer.current = setTimeout(runNow, delayMs);
  };

  const shared = {
    value: text,
    placeholder,
    disabled,
    'data-testid': testId,
    'aria-label': aria['aria-label'],
    className: cn('w-full rounded-md border border-line bg-bg px-2 py-1.5 text-sm', monospace && 'font-mono text-xs', className),
    onBlur: runNow,
  };
  return multiline ? (
    <textarea rows={rows} {...shared} onChange={(e) => change(e.target.value)} />
  ) : (
    <input type={type} {...shared} onChange={(e) => change(e.target.value)} />
  );
}
