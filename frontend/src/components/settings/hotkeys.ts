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
