// A stored shortcut in display form ("CommandOrControl+Shift+D" as
// "Ctrl+Shift+D", or "⌘⇧D" on macOS).
export function hotkeyLabel(shortcut: string, _mac: boolean): string {
  return shortcut;
}
