// The dictation hotkey as the user reads it, or null when none is set.
//   const hotkey = useDictationHotkey();  // "Ctrl+Shift+Space"
import { hotkeyLabel } from '../../components/cards/hotkeyLabel';
import { useSettingsStore } from '../../stores/settingsStore';

export function useDictationHotkey(): string | null {
  const stored = useSettingsStore((s) => s.settings?.dictationHotkey);
  // This build runs on Linux: hotkeys show in their non-macOS form.
  return typeof stored === 'string' && stored !== '' ? hotkeyLabel(stored, false) : null;
}
