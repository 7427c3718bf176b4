// A name saved as a whole: committed on blur or Enter, refused with a message
// under the field, and following the stored value while untouched.
//   <SavedTextField value={name} send={(t) => bridge.settings.setWorkspaceName(id, t)} aria-label="Folder name" />
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../bridge/pending';
import { cn } from '../shared';
import { savedTextCommit } from './textCommit';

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

export function SavedTextField({ value, send, refuse, emptyResets = false, placeholder, disabled, className, testId, ...aria }: SavedTextFieldProps) {
  const [text, setText] = useState(value);
  const [message, setMessage] = useState<string | null>(null);
  const [focused, setFocused] = useState(false);
  // The last value known to be stored, and the text whose answer is awaited.
  const stored = useRef(value);
  const inFlight = useRef<string | null>(null);
  const latestText = useRef(text);
  latestText.current = text;
  // Whether the user has typed since the field took the focus: an untouched
  // field never sends back a value that changed elsewhere meanwhile.
  const edited = useRef(false);

  useEffect(() => {
    // Only an untouched field takes a value changed elsewhere.
    const untouched = !focused && message === null && latestText.current === stored.current;
    stored.current = value;
    if (untouched) setText(value);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- follows the stored value only
  }, [value]);

  const commit = () => {
    if (!edited.current) {
      setText(stored.current);
      return;
    }
    const outcome = savedTextCommit({ text, stored: stored.current, emptyResets });
    if (outcome.kind === 'restore') {
      setText(stored.current);
      return;
    }
    const refusal = refuse?.(outcome.text);
    if (refusal) {
      setMessage(refusal);
      return;
    }
    if (inFlight.current === outcome.text) return;
    inFlight.current = outcome.text;
    const typed = text;
    send(outcome.text).then(
      (answer) => {
        if (inFlight.current === outcome.text) inFlight.current = null;
        stored.current = typeof answer === 'string' ? answer : outcome.text;
        // Show the stored form unless the user has typed on meanwhile.
        if (latestText.current === typed || latestText.current === outcome.text || !edited.current) setText(stored.current);
      },
      (error: unknown) => {
        if (inFlight.current === outcome.text) inFlight.current = null;
        setMessage(errorText(error));
      },
    );
  };

  return (
    <div className="flex flex-col gap-1">
      <input
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        data-testid={testId}
        aria-label={aria['aria-label']}
        aria-invalid={message !== null || undefined}
        className={cn('h-8 rounded-md border border-line bg-bg px-2 text-sm', message !== null && 'border-rec', className)}
        onChange={(e) => {
          edited.current = true;
          setText(e.target.value);
          setMessage(null);
        }}
        onFocus={() => {
          edited.current = false;
          setFocused(true);
        }}
        onBlur={() => {
          setFocused(false);
          commit();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
            e.preventDefault();
            commit();
          }
        }}
      />
      {message !== null && (
        <div role="alert" className="text-xs text-rec-ink">
          {message}
        </div>
      )}
    </div>
  );
}
