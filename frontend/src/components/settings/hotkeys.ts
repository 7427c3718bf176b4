// The four global shortcuts and how they are kept apart: one accelerator is
// never given to two actions, nor to the page's own "search in vorma".
//   <HotkeyField action="recording" value={…} conflicts={hotkeyConflicts(settings, 'recording')} … />
import type { Settings } from '../../stores/settingsStore';

export type HotkeyAction = 'recording' | 'dictation' | 'screenshot' | 'agentStop';

export interface HotkeyActionInfo {
  action: HotkeyAction;
  /** The settings key that holds its accelerator. */
  key: 'hotkey' | 'dictationHotkey' | 'screenshotHotkey' | 'agentStopHotkey';
  /** How a conflict message names it. */
  label: string;
}

export const HOTKEY_ACTIONS: readonly HotkeyActionInfo[] = [
  { action: 'recording', key: 'hotkey', label: 'recording' },
  { action: 'dictation', key: 'dictationHotkey', label: 'dictation' },
  { action: 'screenshot', key: 'screenshotHotkey', label: 'screenshot' },
  { action: 'agentStop', key: 'agentStopHotkey', label: 'assistant stop' },
];

/** An accelerator held by something else, and the label a conflict names it by. */
export interface HotkeyConflict {
  label: string;
  accelerator: string | null;
}

/** The accelerators of the other three actions, read from the settings document. */
export function hotkeyConflicts(settings: Settings, action: HotkeyAction): HotkeyConflict[] {
  return HOTKEY_ACTIONS.filter((a) => a.action !== action).map((a) => {
    const value = settings[a.key];
    return { label: a.label, accelerator: typeof value === 'string' ? value : null };
  });
}

/**
 * The page's own shortcut: the search opens on it, so no global shortcut may
 * take it. On Linux it is also matched in its spelled-out form.
 */
export const RESERVED_HOTKEYS: readonly HotkeyConflict[] = [
  { label: 'search in vorma', accelerator: 'CommandOrControl+K' },
  { label: 'search in vorma', accelerator: 'Control+K' },
];

/** The label of whatever already holds the accelerator, or null when it is free. */
export function hotkeyTakenBy(accelerator: string, conflicts: readonly HotkeyConflict[]): string | null {
  const holder = [...conflicts, ...RESERVED_HOTKEYS].find((c) => c.accelerator === accelerator);
  return holder ? holder.label : null;
}
