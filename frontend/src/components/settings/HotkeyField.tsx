// The shortcut capture control: focus it and press a combination.
//   <HotkeyField action="recording" value={settings.hotkey} onChange={(v) => update({ hotkey: v })} conflicts={…} />
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useQuery } from '@tanstack/react-query';
import { queryKeys } from '../../query/keys';
import { usePage } from '../../windows/PageContext';
import { KeyCap, cn } from '../shared';
import { hotkeyTakenBy, type HotkeyAction, type HotkeyConflict } from './hotkeys';
import { acceleratorOf, displayParts, isModifierCode, keyNameFromCode } from './keyNames';

export interface HotkeyFieldProps {
  action: HotkeyAction;
  /** The current accelerator, or null when not set. */
  value: string | null;
  onChange(accelerator: string | null): void;
  /** The other actions' accelerators (see `hotkeyConflicts`). */
  conflicts: readonly HotkeyConflict[];
  disabled?: boolean;
  'aria-label'?: string;
}

interface RegistrationNote {
  accelerator: string;
  note: string;
}

/** The note for an action that could not be registered, from `hotkey_status`. */
function noteOf(status: unknown, action: HotkeyAction): RegistrationNote | null {
  if (typeof status !== 'object' || status === null) return null;
  const entry = (status as Record<string, unknown>)[action];
  if (typeof entry !== 'object' || entry === null) return null;
  const { accelerator, note } = entry as Record<string, unknown>;
  return typeof accelerator === 'string' && typeof note === 'string' ? { accelerator, note } : null;
}

const ignore = () => {};

export function HotkeyField({ action, value, onChange, conflicts, disabled, ...aria }: HotkeyFieldProps) {
  const { bridge } = usePage();
  const [capturing, setCapturing] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const field = useRef<HTMLButtonElement | null>(null);
  // Whether this field has paused the global shortcuts and owes a resume.
  const paused = useRef(false);

  const status = useQuery({
    queryKey: queryKeys.hotkeys,
    queryFn: () => bridge!.hotkey.status(),
    enabled: bridge !== null,
  });
  const note = status.isError ? null : noteOf(status.data, action);

  const resume = () => {
    if (!paused.current) return;
    paused.current = false;
    bridge?.hotkey.resume().catch(ignore);
  };
  // A field that goes away while capturing (the view left by keyboard or by
  // navigation, with no blur) must not leave the global shortcuts paused.
  useEffect(() => () => resume(), []); // eslint-disable-line react-hooks/exhaustive-deps

  const start = () => {
    setCapturing(true);
    setMessage(null);
    if (!paused.current) {
      paused.current = true;
      bridge?.hotkey.pause().catch(ignore);
    }
  };
  const end = () => {
    setCapturing(false);
    resume();
  };
  // Ending capture gives up the focus, so the next capture starts with a fresh focus.
  const finish = () => {
    end();
    field.current?.blur();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!capturing) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape' || e.code === 'Escape') return finish();
    if (isModifierCode(e.code)) return;
    const key = keyNameFromCode(e.code);
    if (key === null) return;
    const accelerator = acceleratorOf({ meta: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey }, key);
    const holder = hotkeyTakenBy(accelerator, conflicts);
    if (holder !== null) setMessage(`Already used by ${holder}`);
    else onChange(accelerator);
    finish();
  };

  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex items-center gap-2">
        {note && !capturing && note.accelerator === value && (
          <span data-testid="hotkey-note" className="text-xs text-warn-ink">
            {note.note}
          </span>
        )}
        <button
          ref={field}
          type="button"
          disabled={disabled}
          aria-label={aria['aria-label']}
          data-testid={`hotkey-field-${action}`}
          data-capturing={capturing || undefined}
          className={cn(
            'flex h-8 min-w-28 items-center justify-center gap-1 rounded-md border border-line bg-bg px-2 text-xs text-ink-2 disabled:opacity-50',
            capturing && 'border-accent text-ink',
          )}
          onFocus={start}
          onBlur={end}
          onKeyDown={onKeyDown}
        >
          {capturing ? 'Press a combo…' : value ? displayParts(value).map((part, i) => <KeyCap key={i}>{part}</KeyCap>) : 'Not set'}
        </button>
        {value && (
          <button type="button" className="text-xs text-ink-3 hover:text-ink disabled:opacity-50" disabled={disabled} onClick={() => onChange(null)}>
            Clear
          </button>
        )}
      </div>
      {message && (
        <div role="alert" className="text-xs text-rec-ink">
          {message}
        </div>
      )}
    </div>
  );
}
