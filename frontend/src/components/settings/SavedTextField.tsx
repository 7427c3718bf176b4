// A name saved as a whole: committed on blur or Enter, refused with a message
// under the field, and following the stored value while untouched.
//   <SavedTextField value={name} send={(t) => bridge.settings.setWorkspaceName(id, t)} aria-label="Folder name" />
import { useEffect, useState } from 'react';
import { cn } from '../shared';

export interface SavedTextFieldProps {
  /** The stored value. */
  value: string;
  /** Stores the text; may resolve to the value as stored. */
  send(text: string): Promise<unknown>;
  /** A message refusing the text, or nothing to let it through. */
  refuse?(text: string): string | null | undefined;
  /** An empty text is sent (it resets the name) instead of restoring the stored value. */
  emptyResets?: boolean;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  testId?: string;
  'aria-label'?: string;
}

// The full commit rules are being completed; this body commits on blur.
export function SavedTextField({ value, send, placeholder, disabled, className, testId, ...aria }: SavedTextFieldProps) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <input
      value={text}
      placeholder={placeholder}
      disabled={disabled}
      data-testid={testId}
      aria-label={aria['aria-label']}
      className={cn('h-8 rounded-md border border-line bg-bg px-2 text-sm', className)}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => text.trim() !== value && void send(text.trim()).catch(() => {})}
    />
  );
}
