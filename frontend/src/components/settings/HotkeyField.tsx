// The shortcut capture control: focus it and press a combination.
//   <HotkeyField action="recording" value={settings.hotkey} onChange={(v) => update({ hotkey: v })} conflicts={…} />
import { KeyCap } from '../shared';
import type { HotkeyAction, HotkeyConflict } from './hotkeys';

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

// The capture behaviour is being completed; until then the field shows its value.
export function HotkeyField({ value, onChange, disabled, ...aria }: HotkeyFieldProps) {
  return (
    <div className="flex items-center gap-2">
      <button type="button" disabled={disabled} aria-label={aria['aria-label']} className="rounded-md border border-line px-2 py-1 text-xs">
        {value ? <KeyCap>{value}</KeyCap> : 'Not set'}
      </button>
      {value && (
        <button type="button" className="text-xs text-ink-3" disabled={disabled} onClick={() => onChange(null)}>
          Clear
        </button>
      )}
    </div>
  );
}
