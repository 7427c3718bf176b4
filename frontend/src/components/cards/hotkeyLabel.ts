// A stored shortcut in display form: "CommandOrControl+Shift+D" shows as
// "Ctrl+Shift+D", or as "⌘⇧D" on macOS. Each word is replaced at its first
// occurrence only.
//   hotkeyLabel('Command+Fn', false) === 'Super+fn'

type Replacement = readonly [word: string, shown: string];

// "CommandOrControl" comes first: "Command" and "Control" are inside it.
const MAC: readonly Replacement[] = [
  ['CommandOrControl', '⌘'],
  ['Command', '⌘'],
  ['Control', '⌃'],
  ['Shift', '⇧'],
  ['Alt', '⌥'],
  ['Fn', 'fn'],
];

const OTHER: readonly Replacement[] = [
  ['CommandOrControl', 'Ctrl'],
  ['Command', 'Super'],
  ['Control', 'Ctrl'],
  ['Fn', 'fn'],
];

export function hotkeyLabel(shortcut: string, mac: boolean): string {
  let label = shortcut;
  for (const [word, shown] of mac ? MAC : OTHER) label = label.replace(word, shown);
  return mac ? label.replaceAll('+', '') : label;
}
